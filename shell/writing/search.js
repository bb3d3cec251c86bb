// Find in the book: a sheet that scans the book as it stands in memory on
// every drawing (no index, nothing stored), lists hits by chapter, and puts
// the caret in the paragraph picked. Removed paragraphs are searched only when
// asked, behind a fold, and are never picked: they are not in the book.
//
// Loading this module touches no page element, so the rules run under Node.

import { el, errorText } from '../kit/dom.js';
import { makeSheet } from '../kit/sheet.js';

export const AROUND = 46;
export const PAUSE_MS = 120;

const SHEET_ID = 'search';
const CUT_TIP = 'Removed. Turn on “Show removed paragraphs” to put it back.';

/**
 * Where `needle` (already lower-cased) first occurs in `text` compared in
 * lower case: {from, to} in the text as written, or null. A letter whose
 * lower case has another length is measured in the text as written.
 */
export function findIn(text, needle) {
  const s = String(text ?? '');
  if (needle === '') return null;
  let folded = '';
  const origin = [];
  for (let i = 0; i < s.length; ) {
    const cp = s.codePointAt(i);
    const ch = String.fromCodePoint(cp);
    const low = ch.toLowerCase();
    for (let k = 0; k < low.length; k++) origin.push(i);
    folded += low;
    i += ch.length;
  }
  origin.push(s.length);
  const at = folded.indexOf(needle);
  if (at < 0) return null;
  const from = origin[at];
  // The end is where the last matched letter of the text ends.
  const lastStart = origin[at + needle.length - 1];
  const to = lastStart + String.fromCodePoint(s.codePointAt(lastStart)).length;
  return { from, to };
}

/** The excerpt around a hit: {lead, before, match, after, trail}, `AROUND` code units either side. */
export function excerpt(text, { from, to }) {
  const s = String(text ?? '');
  const start = Math.max(0, from - AROUND);
  const end = Math.min(s.length, to + AROUND);
  return {
    lead: start > 0 ? '…' : '',
    before: s.slice(start, from),
    match: s.slice(from, to),
    after: s.slice(to, end),
    trail: end < s.length ? '…' : '',
  };
}

/** Every hit of a lower-cased query in book order: {chapter, paragraphId, text, at}. */
export function hitsIn(book, needle) {
  const out = [];
  for (const chapter of book.chapters) {
    for (const scene of chapter.scenes) {
      for (const p of scene.paragraphs) {
        const at = findIn(p.text, needle);
        if (at) out.push({ chapter, paragraphId: p.id, text: p.text, at });
      }
    }
  }
  return out;
}

function excerptNode(tag, className, text, at) {
  const node = el(tag, className);
  const cut = excerpt(text, at);
  node.append(`${cut.lead}${cut.before}`, el('mark', '', cut.match), `${cut.after}${cut.trail}`);
  return node;
}

/**
 * Opens the sheet. {session, onGo (chapter id, paragraph id), cuts (async:
 * removed paragraphs, or null), onClose}. Answers {close}.
 */
export function openSearch({ session, onGo, cuts, onClose } = {}) {
  let timer = null;
  // Per sheet: the removed paragraphs once fetched, and whether the fold is open.
  let removed = null;
  let foldOpen = false;
  let asking = false;
  let trouble = null;

  const { sheet, body, close, isClosed } = makeSheet({
    id: SHEET_ID,
    head: 'Find',
    label: 'Find',
    size: 'wide',
    onClose: () => {
      clearTimeout(timer);
      onClose?.();
    },
  });
  body.classList.add('search');
  const field = el('input', 'sheet-input search-field');
  field.type = 'text';
  field.placeholder = 'Word or phrase';
  field.setAttribute('aria-label', 'What to find');
  field.spellcheck = false;
  const list = el('div', 'search-list');
  body.append(field, list);

  function foldButton(needle) {
    const b = el('button', 'button search-fold');
    b.type = 'button';
    if (removed === null) {
      b.textContent = asking ? 'Searching…' : 'Search removed paragraphs';
      b.disabled = asking;
      b.addEventListener('click', fetchRemoved);
      return b;
    }
    const matching = removed.filter((r) => findIn(r.text, needle)).length;
    b.textContent = foldOpen ? 'Hide' : `${matching} more in removed paragraphs`;
    b.addEventListener('click', () => {
      foldOpen = !foldOpen;
      draw();
    });
    return b;
  }

  async function fetchRemoved() {
    if (asking || typeof cuts !== 'function') return;
    asking = true;
    trouble = null;
    draw();
    try {
      removed = (await cuts()) ?? [];
      foldOpen = true;
    } catch (e) {
      trouble = `Couldn’t read removed paragraphs: ${errorText(e)}`;
    } finally {
      asking = false;
    }
    if (!isClosed()) draw();
  }

  function draw() {
    clearTimeout(timer);
    timer = null;
    const q = field.value.trim();
    list.replaceChildren();
    if (q === '') return;
    const needle = q.toLowerCase();
    const hits = hitsIn(session.book, needle);
    let heading = null;
    for (const hit of hits) {
      if (hit.chapter !== heading) {
        heading = hit.chapter;
        list.append(el('h3', 'search-chapter', hit.chapter.title || 'Untitled chapter'));
      }
      const b = excerptNode('button', 'found', hit.text, hit.at);
      b.type = 'button';
      b.addEventListener('click', () => {
        onGo?.(hit.chapter.id, hit.paragraphId);
        close();
      });
      list.append(b);
    }
    if (hits.length === 0) list.append(el('p', 'sheet-note', 'No matches.'));
    const fold = el('div', 'search-removed');
    fold.append(foldButton(needle));
    if (trouble) fold.append(el('p', 'sheet-note search-trouble', trouble));
    if (removed !== null && foldOpen) {
      for (const r of removed) {
        const at = findIn(r.text, needle);
        if (!at) continue;
        const node = excerptNode('div', 'found is-cut', r.text, at);
        node.title = CUT_TIP;
        fold.append(node);
      }
    }
    list.append(fold);
  }

  field.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(draw, PAUSE_MS);
  });
  field.addEventListener('keydown', (e) => {
    // Keys typed here are the search's, not the window's.
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      draw();
      list.querySelector('button.found')?.focus();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      close();
    }
  });
  field.focus();
  return { close };
}
