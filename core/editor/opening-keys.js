// The drop cap is a drawing of the opening letter, never a second place for
// the caret. The letter floats beside the paragraph's first lines
// (drop-letter.js), and the engine's own line moves from beside it go
// astray: Home from the first line stops after the letter, End and Down from
// before it stay in it, Up goes into it. So at the opening word of a
// paragraph that sinks its letter, the letters typed, Backspace, Delete,
// Home, End, Up and the arrow keys are the editor's own steps, made on its
// selection, as the same keys make them in a paragraph without a cap: whole
// letters as the engines draw them (`letterAt`), never half of an emoji the
// cap was drawn from.
//
// Ctrl+Backspace there is the editor's own with or without a cap: the
// engine's word deletion finds no word before an emoji at the chapter's
// start and runs on into the chapter's title.

import { Plugin, Selection, TextSelection } from 'prosemirror-state';
import { openingWord } from '../model/book.js';
import { letterAfter, letterAt, letterBefore } from '../model/letters.js';
import { runsRightToLeft } from '../model/writing-direction.js';
import { openingLetter } from './drawing.js';
import { sinkingOpening, textAt } from './drop-pick.js';

const MARK = /^\p{M}$/u;
const WORDS = typeof Intl?.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'word' }) : null;

/**
 * The chapter's opening when the selection begins in its first paragraph:
 * {start, text, lead, end (the opening word's end, or the end of the letter
 * after the large one), inWord (whether the
 * selection lies in the opening word)}, else null. Read from the document
 * alone, so a key anywhere else in the chapter costs nothing more.
 */
function openingOf(state) {
  if (!inOpening(state)) return null;
  const letter = openingLetter(state.doc);
  if (!letter) return null;
  const { from, to } = state.selection;
  const start = letter.from;
  const text = state.doc.child(1).textContent;
  if (from < start || from > start + text.length) return null;
  const lead = letter.to - letter.from;
  // The engine's own steps from beside the large letter go astray, so the
  // letter after it is the opening's too, where the word ends with the letter.
  const end = start + Math.max(openingWord(text, lead)[1], letterAfter(text, lead));
  return { start, text, lead, end, inWord: to <= end };
}

// Whether the selection begins in the paragraph under the title: told from
// the sizes of two nodes, so a key elsewhere reads no letters and asks no
// chapter whether it sinks one.
function inOpening({ doc, selection }) {
  if (doc.childCount < 2) return false;
  const start = doc.child(0).nodeSize + 1;
  return selection.from >= start && selection.from <= start + doc.child(1).content.size;
}

/** The opening as `openingOf` answers it, when its paragraph sinks a drop cap now; else null. */
function atOpening(view, sinking) {
  if (!inOpening(view.state) || !sinking()) return null;
  const at = openingOf(view.state);
  const drawn = at && sinkingOpening(view);
  return drawn ? { ...at, p: drawn.p } : null;
}

// Whether the engine's own Backspace takes a mark alone from a letter with
// marks (Chromium: É becomes E) or the whole letter (WebKit). Asked of the
// engine once, on a scrap of text out of sight.
let marksAlone = null;
function backspaceTakesMarksAlone(view) {
  if (marksAlone !== null) return marksAlone;
  const doc = view.dom.ownerDocument;
  const scrap = doc.createElement('div');
  scrap.contentEditable = 'true';
  scrap.style.cssText = 'position: fixed; left: -10000px; top: 0; white-space: pre;';
  scrap.textContent = 'e\u0301';
  doc.body.append(scrap);
  const selection = doc.getSelection();
  selection.collapse(scrap.firstChild, 2);
  doc.execCommand('delete');
  marksAlone = scrap.textContent === 'e';
  scrap.remove();
  // The scrap took the selection, and in Chromium the focus with it.
  view.focus();
  return marksAlone;
}

/**
 * How many code units of `text` a key takes beside offset `o`: Delete the
 * whole letter after it; Backspace the whole letter before it, or with
 * `alone` only the letter's last code point when that is a mark (a vowel
 * sign goes alone, as the engine takes it).
 */
export function takenBeside(text, o, forward, alone = true) {
  const t = String(text ?? '');
  if (forward) return letterAfter(t, o) - o;
  const from = letterBefore(t, o);
  const last = String.fromCodePoint(t.codePointAt(o - (/[\uDC00-\uDFFF]/.test(t[o - 1]) && o > 1 ? 2 : 1)) ?? 0);
  return alone && o - from > last.length && MARK.test(last) ? last.length : o - from;
}

/**
 * Where Ctrl+Backspace (back) or Ctrl+Delete takes `text` to from offset
 * `o`: the start of the word before it or the end of the word it stands
 * in, a whole letter at either edge; a mark or emoji is a word of its own.
 */
export function wordEdge(text, o, back) {
  const t = String(text ?? '');
  let edge;
  if (WORDS) {
    const s = WORDS.segment(t).containing(back ? o - 1 : o);
    edge = s ? (back ? s.index : s.index + s.segment.length) : back ? 0 : t.length;
  } else {
    const kind = (i) => (/[\p{L}\p{M}\p{N}]/u.test(t[i]) ? 1 : /\s/.test(t[i]) ? 2 : 3);
    edge = o;
    if (back) while (edge > 0 && kind(edge - 1) === kind(o - 1)) edge--;
    else while (edge < t.length && kind(edge) === kind(o)) edge++;
  }
  return back ? letterAt(t, edge)[0] : letterAfter(t, Math.max(edge - 1, o));
}

function step(view, pos, extend) {
  const { selection } = view.state;
  const sel = TextSelection.create(view.state.doc, extend ? selection.anchor : pos, pos);
  view.dispatch(view.state.tr.setSelection(sel).scrollIntoView());
  return true;
}

// The box of the line the caret at `pos` stands on: that of the character
// after it, or where it has none drawn (the paragraph's end, a space the line
// wraps at), of the one before. WebKit answers the first of the boxes of a
// wrapped line's first character on the line above; the character's own is
// the last box with a width.
function caretLine(view, pos) {
  const after = textAt(view, pos);
  if (after && after.offset < after.node.length) {
    const range = view.dom.ownerDocument.createRange();
    const wide = /[\uD800-\uDBFF]/.test(after.node.data[after.offset]) && after.offset + 1 < after.node.length;
    range.setStart(after.node, after.offset);
    range.setEnd(after.node, after.offset + (wide ? 2 : 1));
    const drawn = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0).at(-1);
    if (drawn) return drawn;
  }
  return view.coordsAtPos(pos, -1);
}

// Whether the caret stands on the first line, the one beside the letter.
function onFirstLine(view, at, pos) {
  if (pos <= at.start + at.lead || at.end <= at.start + at.lead) return true;
  const line = view.coordsAtPos(at.end, -1);
  const here = caretLine(view, pos);
  return Math.abs((here.top + here.bottom) / 2 - (line.top + line.bottom) / 2) < (line.bottom - line.top) / 2;
}

// Puts the page's own selection's head at `to` (kept from the anchor when
// `extend`) and lets the engine's key go on from there.
function handOver(view, to, extend) {
  const dom = view.dom.ownerDocument.getSelection();
  if (extend) {
    const anchor = view.domAtPos(view.state.selection.anchor);
    dom.setBaseAndExtent(anchor.node, anchor.offset, to.node, to.offset);
  } else dom.collapse(to.node, to.offset);
  return false;
}

// The large letter floats beside the first lines, and the engine's End from
// before it (the paragraph's start) runs to the end of the letter alone. So
// there End goes on from the first line's start, just after the letter, as
// the engine's own key; in a paragraph that is nothing but the letter, to
// its end.
function endFromLetter(view, at, extend) {
  const { selection } = view.state;
  if (selection.head >= at.start + at.lead) return false;
  if (at.lead >= at.text.length) return step(view, at.start + at.text.length, extend);
  const after = textAt(view, at.start + at.lead);
  if (!after) return false;
  return handOver(view, after, extend);
}

// The engine's Down from before the letter moves within the letter alone:
// as without a cap, it goes on to the next line from the first line's
// start, just after the letter, where the editor puts the caret after it.
function downFromLetter(view, at, extend) {
  const { selection } = view.state;
  if (selection.head !== at.start) return false;
  const after = view.domAtPos(at.start + at.lead, -1);
  return handOver(view, after, extend);
}

// A paragraph that is nothing but the large letter has no line of words for
// the engine's own steps to leave from: from the letter's far side the arrow
// on and Down stay in it, where without a cap they go on to the next
// paragraph. So there they go on as without a cap: the arrow to the next
// paragraph's start, Down to its first line below the caret.
function pastLetterAlone(view, at, event, forward) {
  const { selection, doc } = view.state;
  const end = at.start + at.text.length;
  if (at.lead < at.text.length || (event.key === 'ArrowDown' ? !selection.empty && !event.shiftKey : selection.head !== end)) return false;
  const next = end + 1 < doc.content.size ? Selection.findFrom(doc.resolve(end + 1), 1, true) : null;
  if (!next) return false;
  if (forward) return step(view, next.head, event.shiftKey);
  const caret = view.coordsAtPos(selection.head);
  const line = view.coordsAtPos(next.head);
  const found = view.posAtCoords({ left: caret.left, top: (line.top + line.bottom) / 2 });
  const $found = found && found.pos > end ? doc.resolve(found.pos) : null;
  return step(view, $found?.parent.inlineContent ? found.pos : next.head, event.shiftKey);
}

// The engine's Up from the line beside the letter goes into the letter; as
// without a cap, it goes on to the title, to the place above the caret.
function upToTitle(view, at, extend) {
  const titleEnd = at.start - 2;
  if (titleEnd < 1) return false;
  const line = view.coordsAtPos(titleEnd);
  const found = view.posAtCoords({ left: view.coordsAtPos(view.state.selection.head).left, top: (line.top + line.bottom) / 2 });
  return step(view, found && found.pos <= titleEnd ? found.pos : titleEnd, extend);
}

// Ctrl+Backspace and Ctrl+Delete in the opening word: a word of the
// paragraph, never a step over its start into the title.
function wordKey(view, event) {
  if (!event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return false;
  if (event.key !== 'Backspace' && event.key !== 'Delete') return false;
  const at = openingOf(view.state);
  const { selection } = view.state;
  if (!at?.inWord || !selection.empty) return false;
  const o = selection.head - at.start;
  const back = event.key === 'Backspace';
  if (back ? o === 0 : o >= at.text.length) return false;
  const edge = wordEdge(at.text, o, back);
  const [from, to] = back ? [edge, o] : [o, edge];
  if (from >= to) return false;
  view.dispatch(view.state.tr.delete(at.start + from, at.start + to).scrollIntoView());
  return true;
}

function key(view, event, sinking) {
  if (view.composing) return false;
  if (wordKey(view, event)) return true;
  if (event.ctrlKey || event.altKey || event.metaKey) return false;
  if (!['Home', 'End', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Backspace', 'Delete'].includes(event.key)) return false;
  const at = atOpening(view, sinking);
  if (!at) return false;
  const { selection, doc } = view.state;
  const head = selection.head;
  if (event.key === 'End') return endFromLetter(view, at, event.shiftKey);
  if (event.key === 'ArrowDown') return pastLetterAlone(view, at, event, false) || downFromLetter(view, at, event.shiftKey);
  if (event.key === 'ArrowUp') return onFirstLine(view, at, head) && upToTitle(view, at, event.shiftKey);
  if (event.key === 'Home') {
    // From anywhere on the line beside the letter; at the start, nowhere.
    if (!onFirstLine(view, at, head)) return false;
    return head === at.start && (selection.empty || event.shiftKey) ? true : step(view, at.start, event.shiftKey);
  }
  if (!at.inWord) return false;
  const o = head - at.start;
  const text = doc.resolve(head).parent.textContent;
  if (event.key === 'Backspace' || event.key === 'Delete') {
    // A highlight, and Backspace at the paragraph's start, are the key maps' own.
    if (!selection.empty) return false;
    const forward = event.key === 'Delete';
    if (forward ? o >= text.length : o === 0) return false;
    const n = takenBeside(text, o, forward, !forward && backspaceTakesMarksAlone(view));
    if (!n) return false;
    view.dispatch(forward ? view.state.tr.delete(head, head + n) : view.state.tr.delete(head - n, head).scrollIntoView());
    return true;
  }
  // The arrows step a letter at a time within the opening word; past its end they are the engine's.
  if (!event.shiftKey && !selection.empty) return false;
  const back = (event.key === 'ArrowLeft') !== runsRightToLeft(at.text);
  if (back ? o === 0 : head >= at.end) return !back && pastLetterAlone(view, at, event, true);
  return step(view, at.start + (back ? letterBefore(text, o) : letterAfter(text, o)), event.shiftKey);
}

/**
 * The selection `moved` leaves, with its head taken out of the large letter:
 * a letter drawn from more than one (a quote and its letter) is one step, the
 * caret before it or after it, on the side it was moving to. Null when it
 * stands clear.
 */
function clearOfLetter(moved, before, letter) {
  const { anchor, head } = moved;
  if (!letter || head <= letter.from || head >= letter.to) return null;
  const clear = head < before.head ? letter.from : letter.to;
  return { anchor: anchor === head ? clear : anchor, head: clear };
}

/** `sinking()` answers whether the open chapter has a drop cap now. */
export function openingKeysPlugin(sinking = () => true) {
  return new Plugin({
    // The arrows here and the engine's own word steps (Ctrl+arrows) may stop
    // between the characters of the large letter, where no caret is drawn.
    // A change of the words may leave the caret there (a quote typed before
    // the letter): only a move of the selection alone is taken out. The
    // pointer's are the letter's own clicks (drop-pick.js).
    appendTransaction(trs, old, state) {
      if (!trs.some((tr) => tr.selectionSet) || trs.some((tr) => tr.docChanged || tr.getMeta('pointer'))) return null;
      if (!(state.selection instanceof TextSelection) || !inOpening(state) || !sinking()) return null;
      const clear = clearOfLetter(state.selection, old.selection, openingLetter(state.doc));
      return clear && state.tr.setSelection(TextSelection.create(state.doc, clear.anchor, clear.head));
    },
    props: {
      handleKeyDown: (view, event) => key(view, event, sinking),
      handleDOMEvents: {
        // Letters typed at the opening word go in at the editor's selection.
        beforeinput(view, event) {
          if (event.inputType !== 'insertText' || typeof event.data !== 'string' || !event.data || view.composing || event.isComposing) return false;
          if (!atOpening(view, sinking)?.inWord) return false;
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
