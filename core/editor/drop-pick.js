// A double-click on the chapter's opening word takes all of it, sunk
// drop-cap letter included, wherever it lands: on the letter, in the margin
// beside it, or on the rest of the word; a single click there puts the caret
// beside the letter. The letter floats apart from the rest of its word,
// and the engine's hit-testing in the margin beside it answers a place on
// whichever line the letter is beside.

import { Plugin, TextSelection } from 'prosemirror-state';
import { openingWord } from '../model/book.js';
import { openingLetter } from './drawing.js';
import { charRects, sunkBox } from './sunk-box.js';

/** The text position of the first drawn character at or after `pos`, or null. */
export function textAt(view, pos) {
  let { node, offset } = view.domAtPos(pos, 1);
  while (node && node.nodeType !== Node.TEXT_NODE) {
    node = node.childNodes[offset] ?? null;
    offset = 0;
  }
  return node ? { node, offset } : null;
}

/** The opening paragraph: {start, text, lead, p, depth} when it sinks a drop cap, else null. */
export function sinkingOpening(view) {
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

// The box the letter sinks into, when (x, y) lies on the letter or the margin
// beside it, else null; in a paragraph that is nothing but the letter, all
// of its sunk lines.
function onSunk(view, at, x, y) {
  const box = sunkBox(at.p, at.depth, textAt(view, at.start + at.lead));
  const alone = at.lead >= at.text.length;
  return y >= box.top && y < box.bottom && (alone || (box.rtl ? x >= box.left : x < box.right)) ? box : null;
}

/** Whether (x, y) lies on the sunk letter, beside it, or on the rest of the opening word. */
function onOpening(view, at, x, y) {
  if (onSunk(view, at, x, y)) return true;
  const [, to] = openingWord(at.text, at.lead);
  for (let o = at.lead; o < to; o++) if ((charRects(textAt(view, at.start + o)) ?? []).some((b) => within(x, y, b))) return true;
  return false;
}

/**
 * Where a click on the sunk letter or the margin beside it puts the caret:
 * before the letter on its outer half, after it on the half towards the
 * words, as on the reading screen; null for a point elsewhere.
 */
function clickedOnLetter(view, at, x, y) {
  const box = onSunk(view, at, x, y);
  if (!box) return null;
  const letter = at.p.querySelector('.drop-letter')?.getBoundingClientRect();
  const mid = letter?.width ? (letter.left + letter.right) / 2 : (box.left + box.right) / 2;
  return (box.rtl ? x >= mid : x < mid) ? at.start : at.start + at.lead;
}

export function dropPickPlugin() {
  // Where the last single press went down, for the click it may become.
  let pressed = null;
  // Whether the last double press took the opening word.
  let worded = false;
  return new Plugin({
    props: {
      handleDOMEvents: {
        // Before the engine picks a word of its own at the press.
        mousedown(view, event) {
          pressed = event.detail === 1 && event.button === 0 ? { x: event.clientX, y: event.clientY } : null;
          worded = false;
          if (event.detail !== 2 || event.button !== 0) return false;
          const at = sinkingOpening(view);
          if (!at || !onOpening(view, at, event.clientX, event.clientY)) return false;
          event.preventDefault();
          const [from, to] = openingWord(at.text, at.lead);
          view.focus();
          view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at.start + from, at.start + to)));
          worded = true;
          return true;
        },
        // A click on the letter or the margin beside it takes the side of
        // the letter it falls on: the engine's hit-testing there answers a
        // place on the line beside the letter, or, beside a letter alone, its
        // start. A drag from it is left to the engine.
        mouseup(view, event) {
          const press = pressed;
          pressed = null;
          // WebKit's own release of a double press it did not take puts the
          // caret at the pointer when the first press fell where the caret
          // stood, before the letter: the word taken stays taken.
          if (worded && event.detail === 2) {
            worded = false;
            event.preventDefault();
            return true;
          }
          if (!press || event.detail !== 1 || event.button !== 0 || event.shiftKey) return false;
          if (Math.abs(event.clientX - press.x) > 4 || Math.abs(event.clientY - press.y) > 4) return false;
          const at = sinkingOpening(view);
          const pos = at ? clickedOnLetter(view, at, event.clientX, event.clientY) : null;
          if (pos === null || !view.state.selection.empty) return false;
          view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)));
          return false;
        },
      },
    },
  });
}
