// The drop cap is a drawing of the opening letter, never a second place for
// the caret. WebKit edits a text node that holds nothing but a ::first-letter
// as if the letter were all of it: the opening's joins and the line taken
// off a marked letter leave the letter alone in its node, and then a letter
// typed there replaces the one typed before, Backspace after the large
// letter does nothing, Delete takes two letters, and Home and the arrow keys
// never reach the paragraph's start. So at the opening word of a paragraph
// that sinks its letter, the letters typed, Backspace, Delete, Home and the
// arrow keys across the letter are the editor's own steps, made on its
// selection, as the same keys make them in a paragraph without a cap.

import { Plugin, TextSelection } from 'prosemirror-state';
import { openingWord } from '../model/book.js';
import { sinkingOpening } from './drop-pick.js';

const plain = (e) => !e.ctrlKey && !e.altKey && !e.metaKey;

/**
 * The sinking opening when the selection begins in its paragraph:
 * {start, lead, end (the opening word's end), p, inWord (whether it begins
 * in the opening word)}, else null.
 */
function atOpening(view) {
  const at = sinkingOpening(view);
  if (!at) return null;
  const { from } = view.state.selection;
  const end = at.start + Math.max(openingWord(at.text, at.lead)[1], at.lead);
  if (from < at.start || from > at.start + at.text.length) return null;
  return { ...at, end, inWord: from <= end };
}

const SEGMENTS = typeof Intl !== 'undefined' && Intl.Segmenter ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;
const MARK = /^\p{M}$/u;

/**
 * How many code units of `text` a key takes beside offset `o`: Delete the
 * whole character after it; Backspace the last code point of the character
 * before it when that is a mark (a vowel sign goes alone), else all of it.
 */
export function takenBeside(text, o, forward) {
  const t = String(text ?? '');
  let before = 0;
  let after = 0;
  if (SEGMENTS) {
    for (const s of SEGMENTS.segment(t)) {
      const end = s.index + s.segment.length;
      if (end <= o) before = s.segment.length;
      if (s.index >= o) {
        after = s.segment.length;
        break;
      }
    }
  } else {
    before = o > 1 && /[\uDC00-\uDFFF]/.test(t[o - 1]) ? 2 : Math.min(o, 1);
    after = /[\uD800-\uDBFF]/.test(t[o] ?? '') ? 2 : Math.min(t.length - o, 1);
  }
  if (forward) return after;
  const last = String.fromCodePoint(t.codePointAt(o - (before > 1 && /[\uDC00-\uDFFF]/.test(t[o - 1]) ? 2 : 1)) ?? 0);
  return before > last.length && MARK.test(last) ? last.length : before;
}

// Whether the caret stands on the first line, the one beside the letter.
function onFirstLine(view, at, pos) {
  if (at.end <= at.start + at.lead) return true;
  const line = view.coordsAtPos(at.end, -1);
  const here = view.coordsAtPos(pos, 1);
  return Math.abs((here.top + here.bottom) / 2 - (line.top + line.bottom) / 2) < (line.bottom - line.top) / 2;
}

function step(view, pos, extend) {
  const { selection } = view.state;
  const sel = TextSelection.create(view.state.doc, extend ? selection.anchor : pos, pos);
  view.dispatch(view.state.tr.setSelection(sel).scrollIntoView());
  return true;
}

function key(view, event) {
  if (!plain(event) || view.composing) return false;
  const at = atOpening(view);
  if (!at) return false;
  const { selection, doc } = view.state;
  // Home from anywhere on the line beside the letter.
  if (event.key === 'Home') return onFirstLine(view, at, selection.head) ? step(view, at.start, event.shiftKey) : false;
  if (!at.inWord) return false;
  const head = selection.head;
  const letterEnd = at.start + at.lead;
  if (event.key === 'Backspace' || event.key === 'Delete') {
    // A highlight, and Backspace at the paragraph's start, are the key maps' own.
    if (!selection.empty) return false;
    const o = head - at.start;
    const text = doc.resolve(head).parent.textContent;
    const forward = event.key === 'Delete';
    if (forward ? o >= text.length : o === 0) return false;
    const n = takenBeside(text, o, forward);
    if (!n) return false;
    view.dispatch(forward ? view.state.tr.delete(head, head + n) : view.state.tr.delete(head - n, head).scrollIntoView());
    return true;
  }
  if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
    const rtl = getComputedStyle(at.p).direction === 'rtl';
    const back = (event.key === 'ArrowLeft') !== rtl;
    if (!event.shiftKey && !selection.empty) return false;
    if (back && head === letterEnd) return step(view, at.start, event.shiftKey);
    if (!back && head === at.start) return step(view, letterEnd, event.shiftKey);
  }
  return false;
}

export function openingKeysPlugin() {
  return new Plugin({
    props: {
      handleKeyDown: key,
      handleDOMEvents: {
        // Letters typed at the opening word go in at the editor's selection.
        beforeinput(view, event) {
          if (event.inputType !== 'insertText' || typeof event.data !== 'string' || !event.data || view.composing || event.isComposing) return false;
          if (!atOpening(view)?.inWord) return false;
          event.preventDefault();
          const { from, to } = view.state.selection;
          const text = event.data;
          const made = () => view.state.tr.insertText(text, from, to);
          if (view.someProp('handleTextInput', (f) => f(view, from, to, text, made))) return true;
          view.dispatch(made().scrollIntoView());
          return true;
        },
      },
    },
  });
}
