// Which letters of a paragraph a reader's gesture chose, read from the
// settled selection and the points the pointer went down and came up at.
// The engine's own answer is wrong in two places. A drop cap's letter is a
// ::first-letter box no caret position lies in: WebKit never answers the
// paragraph's start there, but the start of whichever line the letter is
// beside, and its word selection stops at the letter ("oss" for "Voss"). And
// the space a line wrapped at is answered at the edge of the words either
// side of it: a drag to a line's last word or from the next line's first
// takes it in. And at a change of direction a click at a letter's edge is
// answered at the edge of the line it stands on: the left edge of "rain"
// opening the last line of a right-to-left paragraph is answered the
// paragraph's end.

import { dropLetter, openingWord } from '../../core/model/book.js';
import { letterStarts } from '../../core/model/letters.js';
import { wordAround, wordsOf } from '../../core/model/proof.js';
import { ADDED, spotOf } from './reading-draw.js';
import { drawnRightToLeft } from './reading-rules.js';
import { charRects, sunkBox } from '../../core/editor/sunk-box.js';

const SHOWN = '.rd-page:not(.is-ruler):not(.is-copy)';

/** The DOM position of a paragraph's own offset: {node, offset}, or null. */
export function placeOf(p, offset) {
  return placeIn(countedNodes(p), offset);
}

// A drawn paragraph's counted text nodes, each with its offset in the text.
function countedNodes(p) {
  const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
  const nodes = [];
  let count = 0;
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    if (t.parentElement.closest(ADDED)) continue;
    nodes.push({ t, from: count });
    count += t.length;
  }
  return nodes;
}

// The offsets of a drawn paragraph's own text where the page drew something
// of its own (a ¶, an insertion's caret, replacing words).
function drawnBetween(p) {
  const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
  const at = new Set();
  let count = 0;
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    if (t.parentElement.closest(ADDED)) at.add(count);
    else count += t.length;
  }
  return at;
}

// A double-click's words carried on across what the page drew inside a word:
// the engines end a word at a ¶ drawn between its letters ("ats" of "bo‸¶ats").
function acrossDrawn(p, text, from, to) {
  const drawn = drawnBetween(p);
  const a = drawn.has(from) ? wordAround(text, from) : null;
  const b = drawn.has(to) ? wordAround(text, to) : null;
  return [a ? a[0] : from, b ? b[1] : to];
}

function placeIn(nodes, offset) {
  const n = nodes.find((x) => offset < x.from + x.t.length);
  if (n) return { node: n.t, offset: offset - n.from };
  const last = nodes.at(-1);
  return last && offset === last.from + last.t.length ? { node: last.t, offset: last.t.length } : null;
}

/**
 * The box a drawn paragraph's drop cap sinks into, from the page's edge on
 * the letter's side to where the words beside the letter begin, over the
 * lines it spans: {p, left, right, top, bottom, mid, rtl} (mid: the middle of
 * the letter), or null.
 */
function sunkBoxOf(p, sunk) {
  const depth = Number(p.dataset.drop);
  if (!depth || !sunk) return null;
  const { left, right, top, bottom, rtl } = sunkBox(p, depth, placeOf(p, sunk));
  const page = p.closest('.rd-page')?.getBoundingClientRect();
  // Out to the page's edge on the letter's side.
  if (rtl) return { p, left, right: page ? page.right : Infinity, top, bottom, mid: (left + right) / 2, rtl };
  return { p, left: page ? page.left : -Infinity, right, top, bottom, mid: (left + right) / 2, rtl };
}

// The drop cap's box a point lies in: on the large letter or in the margin
// beside it.
function sunkAt(spread, point, textOf) {
  if (!point) return null;
  for (const p of spread.querySelectorAll('.rd-p[data-drop]')) {
    if (!p.closest(SHOWN)) continue;
    const sunk = dropLetter(textOf(p.dataset.pid));
    const box = sunkBoxOf(p, sunk);
    if (box && point.y >= box.top && point.y < box.bottom && point.x >= box.left && point.x < box.right) return { ...box, sunk };
  }
  return null;
}

// The drawn boxes of the character at a paragraph's offset.
const boxesAt = (p, offset) => charRects(placeOf(p, offset));

const within = (point, b) => point.x >= b.left && point.x < b.right && point.y >= b.top && point.y < b.bottom;

// The drawn boxes of the letters [from, to) of the counted nodes.
function boxesOf(nodes, from, to) {
  const a = placeIn(nodes, from);
  const b = placeIn(nodes, to);
  if (!a || !b) return [];
  const r = document.createRange();
  r.setStart(a.node, a.offset);
  r.setEnd(b.node, b.offset);
  return [...r.getClientRects()].filter((x) => x.width > 0);
}

/**
 * The spot beside the letter a point lies on, on the pointer's side of it,
 * when the engine's spot `at` ({p, pid, offset}) is not beside that letter:
 * {p, pid, offset, x, top, height} (x: the letter's edge the spot stands
 * at), or null when the engine's spot stands or no letter lies there. The
 * drop cap's own letter is never taken: it is a box of its own (`sunkAt`).
 */
export function spotBeside(at, point) {
  if (!at?.p || !point) return null;
  const { p } = at;
  const nodes = countedNodes(p);
  const text = nodes.map((n) => n.t.data).join('');
  const hit = (from, to) => boxesOf(nodes, from, to).find((b) => within(point, b)) ?? null;
  const starts = letterStarts(text);
  const sunk = p.dataset.drop ? dropLetter(text) : 0;
  // Beside the engine's spot, as it nearly always is: that answer stands.
  const k = starts.indexOf(at.offset);
  if (k >= 0 && ((k > 0 && hit(starts[k - 1], starts[k])) || (k + 1 < starts.length && hit(starts[k], starts[k + 1])))) return null;
  const lines = (n) => {
    const r = document.createRange();
    r.selectNodeContents(n.t);
    return [...r.getClientRects()].some((b) => within(point, b));
  };
  const rtl = getComputedStyle(p).direction === 'rtl';
  for (const n of nodes) {
    if (!lines(n)) continue;
    for (let i = 0; i + 1 < starts.length; i++) {
      const [from, to] = [starts[i], starts[i + 1]];
      if (from < Math.max(sunk, n.from) || from >= n.from + n.t.length) continue;
      const b = hit(from, to);
      if (!b) continue;
      const back = drawnRightToLeft(text, from, rtl);
      const before = back ? point.x >= (b.left + b.right) / 2 : point.x < (b.left + b.right) / 2;
      const offset = before ? from : to;
      return { p, pid: at.pid, offset, x: before !== back ? b.left : b.right, top: b.top, height: b.height };
    }
  }
  return null;
}

// The drawn paragraph whose opening word, sunk letter or the letters after
// it, a point lies on: {p, word}, or null.
function openingAt(spread, point, textOf) {
  if (!point) return null;
  const box = sunkAt(spread, point, textOf);
  if (box) return { p: box.p, word: openingWord(String(textOf(box.p.dataset.pid) ?? ''), box.sunk) };
  for (const p of spread.querySelectorAll('.rd-p[data-drop]')) {
    if (!p.closest(SHOWN)) continue;
    const text = String(textOf(p.dataset.pid) ?? '');
    const word = openingWord(text);
    for (let o = dropLetter(text); o < word[1]; o++) if ((boxesAt(p, o) ?? []).some((b) => within(point, b))) return { p, word };
  }
  return null;
}

/**
 * A double-click on a drop cap's opening word takes the whole word, whatever
 * the engine selected: WebKit selects nothing at all on the rest of an opening
 * number ("2" of "12"). Answers the span as `picked` does, or null when the
 * gesture was no double-click there.
 */
export function pickedOpening(spread, selection, { start, end, clicks }, textOf) {
  if (clicks !== 2) return null;
  const at = openingAt(spread, end, textOf);
  if (!at || (start && openingAt(spread, start, textOf)?.p !== at.p)) return null;
  return select(selection, { p: at.p, pid: at.p.dataset.pid, from: at.word[0], to: at.word[1] }, false);
}

/**
 * What a settled selection chose: {p, pid, from, to} in the paragraph's own
 * text (from equal to to at a point), or null when it lies in no one
 * paragraph. `start` is the point the selection's anchor was set from (the
 * press, or for a Shift-click the press before it), `end` the point the
 * pointer came up at, `clicks` the press's click count. The page's selection
 * is set to what was chosen, so what is lit is what will be marked.
 */
export function picked(spread, selection, { start, end, clicks }, textOf) {
  const s = selection;
  if (!s || s.rangeCount === 0) return null;
  // A drag may start or end on a spot's drawn caret.
  let a = spotOf(s.anchorNode, s.anchorOffset, { drawn: true });
  let b = spotOf(s.focusNode, s.focusOffset, { drawn: true });
  const sunkA = sunkAt(spread, start, textOf);
  const sunkB = sunkAt(spread, end, textOf);
  const point = s.isCollapsed;
  // A press on the large letter or beside it is the paragraph's start, and
  // a click on its half towards the words the place after it.
  if (point && sunkB && clicks < 2) {
    const before = sunkB.rtl ? end.x >= sunkB.mid : end.x < sunkB.mid;
    const offset = before ? 0 : sunkB.sunk;
    return select(s, { p: sunkB.p, pid: sunkB.p.dataset.pid, from: offset, to: offset }, false);
  }
  // A click beside a letter is the spot next to it, whatever the engine
  // made of a change of direction there.
  const beside = point && clicks < 2 && !sunkA ? spotBeside(a, end) : null;
  if (beside) return select(s, { p: beside.p, pid: beside.pid, from: beside.offset, to: beside.offset }, false);
  if (sunkA) a = { p: sunkA.p, pid: sunkA.p.dataset.pid, offset: 0 };
  if (sunkB) b = { p: sunkB.p, pid: sunkB.p.dataset.pid, offset: 0 };
  if (!a || !b || a.p !== b.p) return null;
  const text = String(textOf(a.pid) ?? '');
  const back = b.offset < a.offset;
  let [from, to] = back ? [b.offset, a.offset] : [a.offset, b.offset];
  const sunk = a.p.dataset.drop ? dropLetter(text) : 0;
  if (sunk && (sunkA || sunkB) && from === to) to = sunk;
  if (sunk && clicks === 2) {
    const [ws, we] = openingWord(text, sunk);
    if (sunkA || sunkB || (from >= ws && to <= we && from < we)) [from, to] = [ws, we];
  }
  if (clicks === 2 && from < to) [from, to] = acrossDrawn(a.p, text, from, to);
  // The words, never a space at an edge: one the line wrapped at, which the
  // engine puts on either line, or one the hand carried along.
  [from, to] = wordsOf(text, from, to);
  return select(s, { p: a.p, pid: a.pid, from, to }, back);
}

// The page's selection set to the span, in the direction it was made.
function select(s, span, back) {
  const from = placeOf(span.p, span.from);
  const to = placeOf(span.p, span.to);
  if (from && to) {
    const [x, y] = back ? [to, from] : [from, to];
    const same =
      s.anchorNode === x.node && s.anchorOffset === x.offset && s.focusNode === y.node && s.focusOffset === y.offset;
    if (!same) s.setBaseAndExtent(x.node, x.offset, y.node, y.offset);
  }
  return span;
}
