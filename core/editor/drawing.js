// What the plug-ins that draw beside the words share about a change: where
// its steps fell, whether two drawings of the same words are alike, and the
// settling that draws changed blocks afresh once the key's own frame is out.
//
// A key only moves what is drawn with the words. Working out what a changed
// paragraph now shows (world names scanned again, marks anchored again) is
// left to a settling change a moment later, so the key reaches the screen
// first; until then the moved drawing stands, a letter or two at worst.

import { Decoration } from 'prosemirror-view';
import { dropLetter } from '../model/book.js';

/**
 * How many code units a drop cap draws of the top-level node at `pos`: those
 * of the chapter's opening paragraph, the one under the title; 0 elsewhere.
 */
export function leadAt(doc, pos) {
  const opening = doc.childCount > 1 && pos === doc.child(0).nodeSize && doc.child(1).type.name === 'paragraph';
  return opening ? dropLetter(doc.child(1).textContent) : 0;
}

/** Where the drop cap's letter stands in `doc`: {from, to} document positions, or null. */
export function openingLetter(doc) {
  const pos = doc.childCount > 1 ? doc.child(0).nodeSize : -1;
  const lead = pos < 0 ? 0 : leadAt(doc, pos);
  return lead ? { from: pos + 1, to: pos + 1 + lead } : null;
}

/**
 * The web view draws a line under (or through) a sunk drop-cap letter along
 * its top, across the line above. The part of a marked stretch
 * [from, to) inside the opening paragraph's first `lead` code units, from
 * `start`, gets a decoration of `className` the style sheet takes the line
 * off; `out` gains it. The rest of the stretch keeps its line.
 */
export function leadPart(out, from, to, start, lead, className) {
  const end = Math.min(to, start + lead);
  if (lead > 0 && from < end) out.push(Decoration.inline(from, end, { class: className }, { lead: true }));
}

/**
 * A whole set as a plug-in keeps it through keys: the set last worked out
 * and the changes since, each with the document it led to. Mapping a set of
 * a thousand decorations on every key was the larger part of what the
 * plug-ins cost a key; it is mapped when it is read, which the settling
 * change after the key's frame does.
 */
export const heldWhole = (set) => ({ set, changes: [], read: set });

// A long run of keys nobody reads is mapped as it goes.
const LONGEST_RUN = 64;

/** `held` moved with the words of a change. */
export function movedWith(held, tr) {
  const next = { set: held.set, changes: [...held.changes, [tr.mapping, tr.doc]], read: null };
  return next.changes.length > LONGEST_RUN ? heldWhole(readWhole(next)) : next;
}

/** The set `held` stands for now. */
export function readWhole(held) {
  if (!held.read) held.read = held.changes.reduce((set, [mapping, doc]) => movedSet(set, mapping, doc), held.set);
  return held.read;
}

/**
 * `set` moved with the words of a change to `doc`. A drawing whose edge the
 * change left inside the drop cap's letter (a word retyped after an opening
 * quote) is let go until its paragraph is drawn afresh: the engines sink only
 * a letter that stands whole in one text node, and WebKit, once such a cut
 * has stood, draws the letter at text size until the chapter is opened again.
 */
export function movedSet(set, mapping, doc) {
  const moved = set.map(mapping, doc);
  const letter = openingLetter(doc);
  if (!letter) return moved;
  const inside = (pos) => pos > letter.from && pos < letter.to;
  const cut = moved.find(letter.from, letter.to).filter((d) => inside(d.from) || inside(d.to));
  return cut.length ? moved.remove(cut) : moved;
}

/**
 * The view's state once it has read the caret the page shows. A caret key
 * moves the engine's caret at once but tells the editor only in a task of its
 * own (the selection change); a redraw dispatched in between would carry the
 * caret the editor last had, put it back on the page, and the key would be
 * lost. So every redraw that starts in a task of its own (an answer, a timer,
 * a frame) begins from here. A view with no page has nothing to read.
 */
export function caughtUp(view) {
  view.domObserver?.flush();
  return view.state;
}

/** The meta of a settling change: the stretch {from, to} to draw afresh. */
export const SETTLE = 'quirel-settle';

/** The stretch a change asks to be drawn afresh, or null. */
export function settling(tr) {
  const range = tr.getMeta(SETTLE);
  return range && Number.isFinite(range.from) && Number.isFinite(range.to) ? range : null;
}

/** What each step of a change replaced, as [from, to] in the new document. */
function stepRanges(tr) {
  const ranges = [];
  tr.steps.forEach((step, i) => {
    const later = tr.mapping.slice(i + 1);
    step.getMap().forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      ranges.push([later.map(newStart, -1), later.map(newEnd, 1)]);
    });
  });
  return ranges;
}

const clamp = (pos, size) => Math.max(0, Math.min(size, pos));

/** {from, to} widened to the whole top-level nodes it touches in `doc`. */
function wholeBlocks(doc, from, to) {
  const size = doc.content.size;
  const $from = doc.resolve(clamp(from - 1, size));
  const $to = doc.resolve(clamp(to + 1, size));
  return { from: $from.depth ? $from.before(1) : $from.pos, to: $to.depth ? $to.after(1) : $to.pos };
}

/**
 * What is left to settle after a change: the top-level nodes its steps
 * touched, joined to what was left before, moved with the words; null when
 * nothing is.
 */
export function dueAfter(tr, due) {
  let from = Infinity;
  let to = -Infinity;
  if (due) {
    from = tr.mapping.map(due.from, -1);
    to = tr.mapping.map(due.to, 1);
  }
  for (const [a, b] of stepRanges(tr)) {
    from = Math.min(from, a);
    to = Math.max(to, b);
  }
  return from > to ? null : wholeBlocks(tr.doc, from, to);
}

/** Whether two lists of decorations draw the same, each told apart by `drawnAs`. */
export function sameDrawing(had, now, drawnAs) {
  if (had.length !== now.length) return false;
  const a = had.map(drawnAs).sort();
  const b = now.map(drawnAs).sort();
  return a.every((k, i) => k === b[i]);
}

/**
 * `set` with the top-level nodes of `doc` that touch {from, to} drawn
 * afresh by `draw(node, pos)`; a node drawn as before keeps its decorations.
 */
export function redrawBlocks(set, doc, { from, to }, draw, drawnAs) {
  let out = set;
  const size = doc.content.size;
  doc.nodesBetween(clamp(from, size), clamp(to, size), (node, pos) => {
    const end = pos + node.nodeSize;
    const had = out.find(pos, end).filter((d) => d.from >= pos && d.to <= end);
    const now = draw(node, pos);
    if (!sameDrawing(had, now, drawnAs)) out = out.remove(had).add(doc, now);
    return false;
  });
  return out;
}
