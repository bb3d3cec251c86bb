// The book's reading marks drawn against the prose: a caution sign beside
// each marked paragraph, the marked words struck or underlined, and a caret
// with the words to add. Everything here is a decoration: never part of the
// document, so the caret cannot land in it and it never reaches the text, the
// clipboard or the file. The plug-in is told the marks; it never reads the
// session. Widgets build their elements only when drawn, so the decorations
// are worked out without a page.

import { Plugin, PluginKey } from 'prosemirror-state';
import { Mapping, StepMap } from 'prosemirror-transform';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { PROOF, anchor, kindOf } from '../model/proof.js';
import { wholeSunk } from '../model/book.js';
import { alike } from '../model/alike.js';
import { caughtUp, leadAt, leadPart } from './drawing.js';
import { itemsCarried } from './places-carried.js';

export const readMarksKey = new PluginKey('quirel-read-marks');

const OFF = Object.freeze({ on: false, marks: [] });
const SVG = 'http://www.w3.org/2000/svg';

const str = (v) => (v == null ? '' : String(v));
const isPoint = (kind) => Object.hasOwn(PROOF, kind) && PROOF[kind].point;
const countLabel = (n) => (n === 1 ? '1 mark' : `${n} marks`);

/** Whether the state says the marks are showing. */
export function marksShowing(state) {
  return !!readMarksKey.getState(state)?.on;
}

/** Shows every mark of the book (the plug-in draws those on the page). */
export function showMarks(view, marks) {
  view.dispatch(caughtUp(view).tr.setMeta(readMarksKey, { on: true, marks: [...(marks ?? [])] }));
}

export function hideMarks(view) {
  view.dispatch(caughtUp(view).tr.setMeta(readMarksKey, { on: false, marks: [] }));
}

// The words a point mark adds, or a replacement's new words, raised after
// their place.
function added(mark, opening = false) {
  return (view) => {
    const doc = view.dom.ownerDocument;
    const span = doc.createElement('span');
    span.className = opening ? 'proof-added is-opening' : 'proof-added';
    span.contentEditable = 'false';
    span.setAttribute('data-mark', str(mark.id));
    span.textContent = mark.kind === 'para' ? '¶' : str(mark.text) || '^';
    span.title = mark.by ? `Marked by ${mark.by}` : 'Marked by you';
    return span;
  };
}

// A caution triangle with the exclamation mark knocked out in the paper colour.
function triangle(doc) {
  const svg = doc.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  svg.setAttribute('class', 'mark-dot-face');
  const add = (tag, attrs) => {
    const node = doc.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
    svg.append(node);
  };
  add('path', { d: 'M8 1.2 L15.2 14.2 H0.8 Z', fill: 'currentColor', 'stroke-linejoin': 'round' });
  add('rect', { x: '7.1', y: '5.4', width: '1.8', height: '4.8', rx: '0.9', class: 'mark-dot-cut' });
  add('circle', { cx: '8', cy: '12.2', r: '1', class: 'mark-dot-cut' });
  return svg;
}

function sign(pid, count, onOpen) {
  return (view) => {
    const doc = view.dom.ownerDocument;
    const b = doc.createElement('button');
    b.type = 'button';
    b.className = count > 1 ? 'mark-dot has-count' : 'mark-dot';
    b.contentEditable = 'false';
    b.setAttribute('data-pid', pid);
    b.title = countLabel(count);
    b.setAttribute('aria-label', countLabel(count));
    b.append(triangle(doc));
    if (count > 1) {
      const badge = doc.createElement('span');
      badge.className = 'mark-dot-count';
      badge.textContent = String(count);
      b.append(badge);
    }
    // The caret stays where the writer left it.
    b.addEventListener('mousedown', (e) => e.preventDefault());
    b.addEventListener('click', (e) => {
      e.preventDefault();
      e.stopPropagation();
      onOpen?.(pid, b);
    });
    return b;
  };
}

const groupedMarks = new WeakMap();

function marksByParagraph(marks) {
  // The list held stands through every key that moves none of its marks.
  const known = groupedMarks.get(marks);
  if (known) return known;
  const byParagraph = new Map();
  groupedMarks.set(marks, byParagraph);
  for (const m of marks) {
    const pid = str(m?.paragraphId);
    if (!pid) continue;
    if (!byParagraph.has(pid)) byParagraph.set(pid, []);
    byParagraph.get(pid).push(m);
  }
  return byParagraph;
}

// The decorations of one top-level node at `pos`, added to `out`; `lead`
// code units at its start are a sunk drop-cap letter.
function decorate(node, pos, byParagraph, onOpen, out, lead = 0) {
  if (!node.isTextblock) return;
  const pid = node.attrs.pid;
  const here = pid != null ? byParagraph.get(pid) : null;
  if (!here) return;
  const text = node.textContent;
  const start = pos + 1;
  for (const m of here) {
    const at = anchor(m, text);
    if (at.state === 'whole' || at.state === 'lost') continue;
    const id = str(m.id);
    if (isPoint(m.kind)) {
      // Words added before a sunk letter would be sunk in its place: they
      // follow the words too, and the style sheet raises them over the letter.
      const opening = at.from < lead;
      const where = opening ? start + node.content.size : start + at.from;
      out.push(Decoration.widget(where, added(m, opening), { side: 1, key: `add-${id}`, ignoreSelection: true }));
      continue;
    }
    const [from, to] = wholeSunk(at.from, at.to, lead);
    if (at.to > at.from) {
      out.push(
        Decoration.inline(
          start + from,
          start + to,
          { class: `proof-mark is-${kindOf(m.kind)}`, 'data-mark': id },
          { key: `proof-${id}` },
        ),
      );
      leadPart(out, start + from, start + to, start, lead, 'proof-mark-lead');
    }
    if (m.kind === 'replace' && str(m.text) !== '') {
      out.push(Decoration.widget(start + to, added(m), { side: 1, key: `swap-${id}`, ignoreSelection: true }));
    }
  }
  out.push(Decoration.node(pos, pos + node.nodeSize, { class: 'has-mark' }));
  // The sign is placed by the style sheet, not by where it stands among the
  // words. WebKit finds no first letter to sink behind a box set out of the
  // line when the letter is inside an element of its own (a misspelt or
  // marked word, italics), so under a drop cap the sign follows the words.
  const end = lead > 0 ? start + node.content.size : start;
  out.push(
    Decoration.widget(end, sign(pid, here.length, onOpen), {
      side: lead > 0 ? 1 : -1,
      key: `mark-${pid}-${here.length}`,
      ignoreSelection: true,
      stopEvent: () => true,
    }),
  );
}

const NONE = new Map();

// The marks shown, by paragraph id; none while they are switched off.
function shownMarks(held = OFF) {
  return held.on && held.marks?.length ? marksByParagraph(held.marks) : NONE;
}

function drawAll(doc, byParagraph, onOpen) {
  if (!byParagraph.size) return DecorationSet.empty;
  const out = [];
  doc.forEach((node, pos) => decorate(node, pos, byParagraph, onOpen, out, leadAt(doc, pos)));
  return DecorationSet.create(doc, out);
}

/** The decorations of a state of the plug-in over a document. */
export function markDecorations(doc, held = OFF, onOpen = null) {
  return drawAll(doc, shownMarks(held), onOpen);
}

/**
 * `set`, the decorations of `before`, carried over to `after`: only the
 * top-level nodes between the first and the last difference are worked out
 * again, so the keys since it was last read cost a paragraph, not the chapter.
 */
function followChange(set, before, after, byParagraph, onOpen) {
  if (!byParagraph.size) return set;
  const from = before.content.findDiffStart(after.content);
  if (from == null) return set;
  let { a, b } = before.content.findDiffEnd(after.content);
  if (a < from) {
    b += from - a;
    a = from;
  }
  if (b < from) {
    a += from - b;
    b = from;
  }
  // Widened to whole top-level nodes: the words before `from` and after `a`
  // are the same in both documents, so are these bounds.
  const $from = before.resolve(from);
  const start = $from.depth >= 1 ? $from.before(1) : from;
  const $end = before.resolve(a);
  const oldEnd = $end.depth >= 1 ? $end.after(1) : a;
  const newEnd = oldEnd + (b - a);
  const stale = set.find(start, oldEnd).filter((d) => d.from >= start && d.to <= oldEnd);
  const fresh = [];
  for (let pos = start, i = after.resolve(start).index(0); pos < newEnd && i < after.childCount; i++) {
    const node = after.child(i);
    decorate(node, pos, byParagraph, onOpen, fresh, leadAt(after, pos));
    pos += node.nodeSize;
  }
  const moved = set.remove(stale).map(new Mapping([new StepMap([start, oldEnd - start, newEnd - start])]), after);
  return moved.add(after, fresh);
}

const sameMarks = (a, b) => !!a && a.length === b.length && a.every((m, i) => alike(m, b[i]));

/**
 * `set`, drawn over `doc` with the marks `was`, now with the marks `now`:
 * only the paragraphs whose marks differ are anchored again. The marks are
 * handed in afresh whenever the book changes (a paragraph divided or joined
 * places them all again), and nearly all of them are as they were.
 */
function followMarks(set, doc, was, now, onOpen) {
  const differ = new Set();
  for (const [pid, list] of now) if (!sameMarks(was.get(pid), list)) differ.add(pid);
  for (const pid of was.keys()) if (!now.has(pid)) differ.add(pid);
  if (!differ.size) return set;
  const stale = [];
  const fresh = [];
  doc.forEach((node, pos) => {
    if (!node.isTextblock || !differ.has(node.attrs.pid)) return;
    const end = pos + node.nodeSize;
    stale.push(...set.find(pos, end).filter((d) => d.from >= pos && d.to <= end));
    decorate(node, pos, now, onOpen, fresh, leadAt(doc, pos));
  });
  return set.remove(stale).add(doc, fresh);
}

// The most changes the marks held lag behind the words. Each keeps its
// change, and so a document, until the marks are read.
const LAG = 32;

/**
 * The marks `held` carried through `tr`, worked out when they are first read:
 * a key pays nothing for them, and the drawing reads them as the keys settle,
 * after the key's frame. Once read, the change and the marks before it are let
 * go of, so a run of keys holds on to no more than the marks.
 */
function behind(held, tr) {
  const depth = (held.depth ?? 0) + 1;
  if (depth > LAG) return carriedNow(held.marks, tr);
  let was = held;
  let change = tr;
  let marks = null;
  return {
    on: true,
    size: held.size ?? held.marks.length,
    get depth() {
      return was ? depth : 0;
    },
    get marks() {
      if (was) {
        marks = carriedNow(was.marks, change).marks;
        was = null;
        change = null;
      }
      return marks;
    },
  };
}

function carriedNow(marks, tr) {
  return { on: true, marks: itemsCarried(marks, marksByParagraph(marks), tr) };
}

/** The plug-in, given {onOpen} (a paragraph id and the sign's element). */
export function readMarksPlugin({ onOpen } = {}) {
  // Worked out whole when the marks are shown, only where the document or a
  // paragraph's marks changed when it is read again (when the keys settle,
  // not on each), and not at all when only the selection moves.
  let last = null;
  return new Plugin({
    key: readMarksKey,
    state: {
      init: () => OFF,
      apply(tr, held) {
        const said = tr.getMeta(readMarksKey);
        if (said !== undefined) return said;
        // The marks held go with their words until they are handed in again.
        if (!held.on || !tr.docChanged || !(held.size ?? held.marks.length)) return held;
        return behind(held, tr);
      },
    },
    // Drawn by the near-view plug-in over the part of the chapter in view.
    allDecorations(state) {
      // The same marks, carried or not, are grouped once: the same groups.
      const byParagraph = shownMarks(readMarksKey.getState(state));
      if (last?.byParagraph === byParagraph) {
        if (last.doc !== state.doc) {
          last = { ...last, doc: state.doc, set: followChange(last.set, last.doc, state.doc, byParagraph, onOpen) };
        }
        return last.set;
      }
      let set;
      if (last?.byParagraph.size && byParagraph.size) {
        // The words' own changes first, drawn with the marks as they are now.
        set = last.doc === state.doc ? last.set : followChange(last.set, last.doc, state.doc, byParagraph, onOpen);
        set = followMarks(set, state.doc, last.byParagraph, byParagraph, onOpen);
      } else set = drawAll(state.doc, byParagraph, onOpen);
      last = { doc: state.doc, byParagraph, set };
      return set;
    },
  });
}
