// A double-click on the chapter's sunk drop-cap letter, or in the margin
// beside it, takes the opening word. The letter is a ::first-letter box no
// caret position lies in: the engine's own hit-testing answers a place on
// whichever line the letter is beside ("tayed." at the end of the line).

import { Plugin, TextSelection } from 'prosemirror-state';
import { openingWord } from '../model/book.js';
import { leadAt } from './drawing.js';
import { sunkBox } from './sunk-box.js';

// The text position of the first drawn character at or after `pos`, or null.
function textAt(view, pos) {
  let { node, offset } = view.domAtPos(pos);
  while (node && node.nodeType !== Node.TEXT_NODE) {
    node = node.childNodes[offset] ?? null;
    offset = 0;
  }
  return node ? { node, offset } : null;
}

/** The opening paragraph's start and text when (x, y) lies on its sunk letter or beside it, else null. */
function sunkAt(view, x, y) {
  const { doc } = view.state;
  if (doc.childCount < 2) return null;
  const pos = doc.child(0).nodeSize;
  const lead = leadAt(doc, pos);
  const p = lead ? view.nodeDOM(pos) : null;
  if (!(p instanceof HTMLElement)) return null;
  const style = getComputedStyle(p);
  const line = parseFloat(style.lineHeight);
  // The style sheet holds a paragraph with a drop cap open as deep as its letter.
  const depth = Math.round(parseFloat(style.minHeight) / line);
  if (!(depth >= 2)) return null;
  const { right, top, bottom } = sunkBox(p, depth, textAt(view, pos + 1 + lead));
  if (y < top || y >= bottom || x >= right) return null;
  return { start: pos + 1, text: doc.child(1).textContent, lead };
}

export function dropPickPlugin() {
  return new Plugin({
    props: {
      handleDOMEvents: {
        // Before the engine picks a word of its own at the press.
        mousedown(view, event) {
          if (event.detail !== 2 || event.button !== 0) return false;
          const hit = sunkAt(view, event.clientX, event.clientY);
          if (!hit) return false;
          event.preventDefault();
          const [from, to] = openingWord(hit.text, hit.lead);
          view.focus();
          view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, hit.start + from, hit.start + to)));
          return true;
        },
      },
    },
  });
}
