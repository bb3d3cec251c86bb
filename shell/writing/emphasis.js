// The strip over the writing: Italic, Bold and the chapter's drop cap, the
// only formatting the writer has. Every change goes through the editor, so it
// is an ordinary edit with undo. A press never takes the selection away: the
// press itself is cancelled and the action runs on the click.

import { toggleMark } from 'prosemirror-commands';
import { schema } from '../../core/editor/schema.js';
import { button, el, icon } from '../kit/dom.js';

const EDGE = 8; // px the popover keeps from the window's right edge
const GAP = 4; // px between the control and its popover

// A capital A beside three short lines over a full line.
const CAP_ART = [
  ['path', { d: 'M1 10 L4 2 L7 10 M2.2 7 H5.8' }],
  ['path', { d: 'M9 3 H15 M9 6 H15 M9 9 H15 M1 13 H15' }],
];

/** Whether the emphasis of `type` is on where the selection is. */
export function markOn(state, type) {
  const { from, to, empty, $from } = state.selection;
  if (!empty) return state.doc.rangeHasMark(from, to, type);
  return !!type.isInSet(state.storedMarks || $from.marks());
}

/**
 * Builds the strip in `mount`. `cap`, optional: {lines (answers the open
 * chapter's depth, 0 for none), set (depth), steps}. Answers {follow, letGo}.
 */
export function createEmphasisBar(mount, cap = null) {
  let view = null;
  let popover = null;
  mount.classList.add('ink-bar');
  mount.setAttribute('role', 'toolbar');
  mount.setAttribute('aria-label', 'Emphasis');

  const control = (className, label, title, act) => {
    const b = button(`ink ${className}`, label, title);
    b.addEventListener('mousedown', (e) => e.preventDefault());
    b.addEventListener('click', act);
    return b;
  };
  const toggler = (type) => () => {
    if (!view) return;
    toggleMark(type)(view.state, view.dispatch);
    view.focus();
    draw();
  };
  const italic = control('is-italic', 'Italic', 'Italic (Ctrl+I)', toggler(schema.marks.em));
  italic.textContent = 'I';
  const bold = control('is-bold', 'Bold', 'Bold (Ctrl+B)', toggler(schema.marks.strong));
  bold.textContent = 'B';
  mount.append(italic, bold);

  const depth = () => {
    const v = typeof cap?.lines === 'function' ? cap.lines() : cap?.lines;
    return Number(v) || 0;
  };
  let capButton = null;
  if (cap) {
    capButton = control('is-cap', 'Drop cap', 'Drop cap', () => (popover ? closePopover() : openPopover()));
    capButton.setAttribute('aria-haspopup', 'true');
    capButton.append(icon(CAP_ART, { size: 15, className: 'icon ink-cap-art' }));
    mount.append(el('span', 'ink-sep'), capButton);
  }

  // Runs on every key: a button is written to only when its state changes,
  // so typing never makes the strip's style worked out again.
  const light = (b, on) => {
    const pressed = on ? 'true' : 'false';
    if (b.getAttribute('aria-pressed') === pressed) return;
    b.classList.toggle('is-on', on);
    b.setAttribute('aria-pressed', pressed);
  };

  function draw() {
    mount.classList.toggle('is-idle', !view);
    light(italic, !!view && markOn(view.state, schema.marks.em));
    light(bold, !!view && markOn(view.state, schema.marks.strong));
    if (capButton) light(capButton, depth() > 0);
  }

  function closePopover() {
    if (!popover) return;
    popover.node.remove();
    document.removeEventListener('pointerdown', popover.outside, true);
    document.removeEventListener('keydown', popover.escape, true);
    capButton.setAttribute('aria-expanded', 'false');
    popover = null;
  }

  function openPopover() {
    closePopover();
    const node = el('div', 'cap-popover');
    node.setAttribute('role', 'group');
    node.setAttribute('aria-label', 'Drop cap size');
    const now = depth();
    const choice = (lines, label, title) => {
      const b = button('cap-choice', '', title);
      b.textContent = label;
      b.setAttribute('aria-pressed', lines === now ? 'true' : 'false');
      b.addEventListener('mousedown', (e) => e.preventDefault());
      b.addEventListener('click', () => {
        cap.set(lines);
        closePopover();
        draw();
        view?.focus();
      });
      return b;
    };
    node.append(choice(0, 'Off', 'No drop cap'));
    for (const n of cap.steps ?? []) node.append(choice(n, String(n), `${n} lines deep`));
    document.body.append(node);
    const box = capButton.getBoundingClientRect();
    const left = Math.min(box.left, innerWidth - EDGE - node.offsetWidth);
    node.style.left = `${Math.max(0, left)}px`;
    node.style.top = `${box.bottom + GAP}px`;
    const outside = (e) => {
      const path = e.composedPath();
      if (path.includes(node) || path.includes(capButton)) return;
      closePopover();
    };
    const escape = (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      closePopover();
    };
    document.addEventListener('pointerdown', outside, true);
    document.addEventListener('keydown', escape, true);
    capButton.setAttribute('aria-expanded', 'true');
    popover = { node, outside, escape };
  }

  draw();
  return {
    follow(editorView) {
      view = editorView ?? null;
      draw();
    },
    letGo() {
      view = null;
      closePopover();
      draw();
    },
  };
}
