// A double-click on the chapter's opening word takes all of it, sunk
// drop-cap letter included, wherever it lands: on the letter, in the margin
// beside it, or on the rest of the word; words typed over it replace all of
// it. The letter is a ::first-letter box no caret position lies in: the
// engine's own hit-testing answers a place on whichever line the letter is
// beside ("tayed." at the end of the line).

import { Plugin, TextSelection } from 'prosemirror-state';
import { openingWord } from '../model/book.js';
import { openingLetter } from './drawing.js';
import { charRects, sunkBox } from './sunk-box.js';

// The text position of the first drawn character at or after `pos`, or null.
function textAt(view, pos) {
  let { node, offset } = view.domAtPos(pos, 1);
  while (node && node.nodeType !== Node.TEXT_NODE) {
    node = node.childNodes[offset] ?? null;
    offset = 0;
  }
  return node ? { node, offset } : null;
}

/** The opening paragraph: {start, text, lead, p, depth} when it sinks a drop cap, else null. */
function opening(view) {
  const { doc } = view.state;
  const letter = openingLetter(doc);
  const p = letter ? view.nodeDOM(letter.from - 1) : null;
  if (!(p instanceof HTMLElement)) return null;
  const style = getComputedStyle(p);
  // The style sheet holds a paragraph with a drop cap open as deep as its letter.
  const depth = Math.round(parseFloat(style.minHeight) / parseFloat(style.lineHeight));
  if (!(depth >= 2)) return null;
  return { start: letter.from, text: doc.child(1).textContent, lead: letter.to - letter.from, p, depth };
}

const within = (x, y, b) => x >= b.left && x < b.right && y >= b.top && y < b.bottom;

/** Whether (x, y) lies on the sunk letter, beside it, or on the rest of the opening word. */
function onOpening(view, at, x, y) {
  const { left, right, top, bottom, rtl } = sunkBox(at.p, at.depth, textAt(view, at.start + at.lead));
  // The margin beside the letter counts as the letter.
  if (y >= top && y < bottom && (rtl ? x >= left : x < right)) return true;
  const [, to] = openingWord(at.text, at.lead);
  for (let o = at.lead; o < to; o++) if ((charRects(textAt(view, at.start + o)) ?? []).some((b) => within(x, y, b))) return true;
  return false;
}

/**
 * The selection when it starts between an opening quote and the sunk letter
 * it is drawn with: {from, to}, else null. The engines keep no edge of their
 * own selection there, so they would type over the words after the letter
 * alone (“IZed,” for “Idris,”).
 */
function pickInsideLetter(view) {
  const { selection, doc } = view.state;
  const letter = selection.empty ? null : openingLetter(doc);
  return letter && selection.from > letter.from && selection.from < letter.to ? { from: selection.from, to: selection.to } : null;
}

export function dropPickPlugin() {
  return new Plugin({
    props: {
      handleDOMEvents: {
        // Before the engine picks a word of its own at the press.
        mousedown(view, event) {
          if (event.detail !== 2 || event.button !== 0) return false;
          const at = opening(view);
          if (!at || !onOpening(view, at, event.clientX, event.clientY)) return false;
          event.preventDefault();
          const [from, to] = openingWord(at.text, at.lead);
          view.focus();
          view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at.start + from, at.start + to)));
          return true;
        },
        // Words typed over such a pick replace all of it.
        beforeinput(view, event) {
          const pick = event.inputType === 'insertText' && typeof event.data === 'string' ? pickInsideLetter(view) : null;
          if (!pick) return false;
          event.preventDefault();
          view.dispatch(view.state.tr.insertText(event.data, pick.from, pick.to).scrollIntoView());
          return true;
        },
      },
    },
  });
}
