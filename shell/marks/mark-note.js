// The note that opens from a marked paragraph's dot or its marked words: one
// row per mark, who made it and what it says, a button that carries it out
// when its words still fit, and a cross that takes it away. Pinned to the
// window; at most one at a time.
//
// A mark's by, note and quote come from readers' files: they reach the note
// as text, never markup.

import { button, el } from '../kit/dom.js';
import { PROOF, describe, editFor, splitFor, whyNot, kindOf } from '../../core/model/proof.js';

export const EDGE = 8;
export const WIDEST = 340;
export const SHARE = 0.7;

let current = null; // {close, paragraphId, ids, single}

/** Whether a note is open, and for what: {paragraphId, ids} or null. */
export function openNote() {
  return current ? { paragraphId: current.paragraphId, ids: current.ids, single: current.single } : null;
}

export function closeMarkNote() {
  current?.close();
}

/**
 * Opens the note for the marks on one paragraph. `marks` are the paragraph's
 * marks as placed now, `text` its current words, `at` {left, top} in window
 * pixels. Hooks: `apply(mark)` → true when carried out (the mark with it),
 * `clear(mark)`, `reopen()` after a removal, `keep(target)` → true for
 * presses that belong to the note's paragraph (its dot, its marked words).
 */
export function showMarkNote({ paragraphId, ids = null, marks, text, at, apply, clear, reopen, keep = () => false }) {
  closeMarkNote();
  if (!marks.length) return null;
  const note = el('div', 'mark-note');
  note.setAttribute('role', 'dialog');
  note.setAttribute('aria-label', 'Marks');
  note.style.maxWidth = `${Math.min(WIDEST, innerWidth * SHARE)}px`;
  for (const mark of marks) {
    const row = el('div', 'mark-note-row');
    row.dataset.mark = String(mark.id);
    row.append(el('div', 'mark-note-by', mark.by ? String(mark.by) : 'You'));
    const what = el('div', 'mark-note-what');
    const kind = kindOf(mark.kind);
    if (kind === 'note') {
      if (mark.note) what.textContent = String(mark.note);
      else what.append(el('span', 'mark-note-quiet', 'No note'));
    } else {
      what.textContent = describe(mark, text);
      if (mark.note) what.append(el('span', 'mark-note-said', ` ${String(mark.note)}`));
    }
    row.append(what);
    const edit = editFor(text, mark) ?? splitFor(text, mark);
    if (edit) {
      const go = button('mark-note-apply', '', describe(mark, text));
      go.textContent = mark.kind === 'para' ? 'Divide here' : 'Apply';
      // Carrying it out takes the mark off with the words that do it.
      go.addEventListener('click', () => {
        if (apply(mark)) close();
      });
      row.append(go);
    } else if (PROOF[kind].applies || mark.kind === 'para') {
      const why = whyNot(text, mark);
      if (why) row.append(el('div', 'mark-note-why', why));
    }
    const drop = button('mark-note-drop', 'Remove mark', 'Remove mark');
    drop.textContent = '✕';
    drop.addEventListener('click', () => {
      clear(mark);
      close();
      reopen();
    });
    row.append(drop);
    note.append(row);
  }
  note.style.left = `${at.left}px`;
  note.style.top = `${at.top}px`;
  document.body.append(note);
  // Pulled back inside the window.
  const box = note.getBoundingClientRect();
  if (box.right > innerWidth - EDGE) note.style.left = `${Math.max(EDGE, innerWidth - box.width - EDGE)}px`;
  if (box.bottom > innerHeight - EDGE) note.style.top = `${Math.max(EDGE, innerHeight - box.height - EDGE)}px`;

  const onPress = (e) => {
    const t = e.target;
    if (t instanceof Node && note.contains(t)) return;
    if (t instanceof Element && keep(t)) return;
    close();
  };
  const onKey = (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    close();
  };
  document.addEventListener('mousedown', onPress, true);
  document.addEventListener('keydown', onKey, true);

  function close() {
    if (current?.node !== note) return;
    document.removeEventListener('mousedown', onPress, true);
    document.removeEventListener('keydown', onKey, true);
    note.remove();
    current = null;
  }
  current = { node: note, close, paragraphId, ids, single: Array.isArray(ids) && ids.length === 1 ? ids[0] : null };
  return { close };
}
