// The chapter as a flat page and back. The book nests paragraphs in scenes;
// the page is one column with a break where each scene after the first
// begins. These are the only two places that translate between the shapes.

import { Fragment } from 'prosemirror-model';
import { copyMarks, runsOf, tidyMarks } from '../model/marks.js';
import { schema } from './schema.js';

const { chapterTitle, paragraph, sceneBreak } = schema.nodes;
const MARK_NAMES = Object.keys(schema.marks);

// A paragraph's words as text nodes carrying its emphasis, cut where every
// writer of prose cuts it. Offsets are UTF-16 code units on both sides, so
// ranges map to text nodes without conversion.
const EM = schema.marks.em.create();
const STRONG = schema.marks.strong.create();
const marksOfRun = (run) => (run.em ? (run.strong ? [EM, STRONG] : [EM]) : run.strong ? [STRONG] : []);

function inline(text, marks) {
  if (!text) return Fragment.empty;
  return Fragment.fromArray(runsOf(text, marks).map((run) => schema.text(run.text, marksOfRun(run))));
}

/** Whether a node is a blank line: a paragraph with no words and no id of its own. */
export const isBlankLine = (node) => node.type === paragraph && node.content.size === 0 && node.attrs.pid == null;

/** The chapter as a page: its name, then its scenes with a break before each but the first. */
export function toDoc(chapter) {
  const title = chapter && chapter.title ? chapter.title : '';
  const nodes = [chapterTitle.create(null, title ? schema.text(title) : null)];
  const scenes = (chapter && chapter.scenes) || [];
  scenes.forEach((sc, i) => {
    if (i > 0) nodes.push(sceneBreak.create({ sid: sc.id }));
    const paras = sc.paragraphs || [];
    if (paras.length === 0) nodes.push(paragraph.create({ pid: null }));
    for (const p of paras) nodes.push(paragraph.create({ pid: p.id }, inline(p.text ?? '', p.marks)));
  });
  // Somewhere for the caret to be.
  if (nodes.length === 1) nodes.push(paragraph.create({ pid: null }));
  return schema.node('doc', null, nodes);
}

function rowOf(node) {
  const row = { id: node.attrs.pid, text: node.textContent };
  if (node.childCount === 0) return row;
  const ranges = [];
  let offset = 0;
  node.forEach((child) => {
    for (const m of child.marks) {
      if (MARK_NAMES.includes(m.type.name))
        ranges.push({ from: offset, to: offset + child.nodeSize, type: m.type.name });
    }
    offset += child.nodeSize;
  });
  if (ranges.length) {
    const tidy = tidyMarks(ranges);
    if (tidy.length) row.marks = tidy;
  }
  return row;
}

// Paragraph nodes the page did not touch are shared between documents, so
// their rows are remembered by node: a keystroke rebuilds one row, not all.
const rows = new WeakMap();

/** The page as the rows the session reconciles: paragraphs, gaps and scene boundaries. */
export function toRows(doc) {
  const out = [];
  doc.forEach((node) => {
    if (node.type === sceneBreak) {
      out.push({ boundary: true, sceneId: node.attrs.sid });
    } else if (node.type === paragraph) {
      let row = rows.get(node);
      if (!row) rows.set(node, (row = rowOf(node)));
      // A copy, so a caller that keeps or changes a row cannot reach the cache.
      out.push(row.marks ? { id: row.id, text: row.text, marks: copyMarks(row.marks) } : { ...row });
    }
  });
  return out;
}

/** The chapter's name as typed on the page. */
export function titleOf(doc) {
  const first = doc.childCount ? doc.firstChild : null;
  return first && first.type === chapterTitle ? first.textContent : '';
}

/** A change putting `title` on the page, kept out of the undo history; null when nothing would change. */
export function retitle(state, title) {
  const doc = state.doc;
  const first = doc.firstChild;
  const want = title ?? '';
  if (!first || first.type !== chapterTitle || first.textContent === want) return null;
  const tr = state.tr;
  const from = 1;
  const to = 1 + first.content.size;
  if (want) tr.replaceWith(from, to, schema.text(want));
  else tr.delete(from, to);
  return tr.setMeta('addToHistory', false);
}

/** Whether the selection starts inside the chapter's name. */
export function inTitle(state) {
  const $from = state.selection.$from;
  return $from.depth >= 1 && $from.node(1).type === chapterTitle;
}

/**
 * Hands the session only the paragraphs a change touched, when all it did was
 * change the words or emphasis of paragraphs the book already holds, in their
 * places: what the whole-chapter reconcile would have done, without reading
 * every row of a long chapter at every key. False, with nothing done, when
 * the chapter must be reconciled whole.
 */
export function syncInPlace(session, before, after, touched, tr = null) {
  const changed = [];
  const at = tr ? touchedBy(tr) : null;
  for (const i of touched) {
    const was = before.child(i);
    const now = after.child(i);
    if (now.type !== paragraph || now.attrs.pid == null || was.attrs.pid !== now.attrs.pid) return false;
    const row = rowOf(now);
    const seen = at?.get(row.id);
    changed.push(seen === undefined ? row : { ...row, near: seen.near, reach: { lo: seen.lo, hi: seen.hi } });
  }
  return session.rewordInPlace(changed);
}

/**
 * Where in each paragraph's words a change first touched them, by id, as the
 * change's own steps say: the words alone cannot tell a letter typed before
 * the same letter from one typed after it, nor which of two like sentences
 * Backspace took out.
 */
export function changedAt(tr) {
  const out = new Map();
  for (const [id, { near }] of touchedBy(tr)) out.set(id, near);
  return out;
}

const touchedOf = new WeakMap();

/**
 * Each paragraph a change touched, by id, as it stood before the change: its
 * node, its place among the chapter's (`index`), where its words start,
 * where the change first touched them (`near`), and the stretch of its words
 * all the change's steps reached ({lo, hi}).
 */
export function touchedBy(tr) {
  // Asked of one change by the session's step and by each drawing plug-in
  // that carries places: worked out once.
  const known = touchedOf.get(tr);
  if (known?.steps === tr.steps.length) return known.out;
  const out = new Map();
  touchedOf.set(tr, { steps: tr.steps.length, out });
  const size = tr.before.content.size;
  const clamp = (pos) => Math.min(Math.max(pos, 0), size);
  // Paragraphs a step ran into from before their start.
  const enteredFromAbove = new Set();
  tr.steps.forEach((step, i) => {
    const back = tr.mapping.slice(0, i).invert();
    step.getMap().forEach((oldStart, oldEnd) => {
      const end = clamp(back.map(oldEnd, 1));
      const $at = tr.before.resolve(clamp(back.map(oldStart, -1)));
      const $end = tr.before.resolve(end);
      const inOne = $at.depth >= 1 && $end.depth >= 1 && $at.index(0) === $end.index(0);
      if (!inOne && $end.depth >= 1 && $end.node(1).attrs.pid != null) enteredFromAbove.add($end.node(1).attrs.pid);
      if ($at.depth < 1 || $at.node(1).type !== paragraph) return;
      const node = $at.node(1);
      const id = node.attrs.pid;
      if (id == null) return;
      const start = $at.start(1);
      const lo = $at.pos - start;
      const hi = Math.min(Math.max(end, $at.pos), $at.end(1)) - start;
      const known = out.get(id);
      if (!known) out.set(id, { node, index: $at.index(0), start, near: lo, lo, hi });
      else [known.lo, known.hi] = [Math.min(known.lo, lo), Math.max(known.hi, hi)];
    });
  });
  for (const id of enteredFromAbove) if (out.has(id)) out.get(id).lo = 0;
  return out;
}

/**
 * The ids of the paragraphs a change set down whole (a drop, a paste): what
 * the writer moved, as against the paragraphs it left standing.
 */
export function laidDown(tr) {
  const ids = new Set();
  for (const step of tr.steps) {
    step.slice?.content.forEach((node) => {
      if (node.type === paragraph && node.attrs.pid != null) ids.add(node.attrs.pid);
    });
  }
  return ids;
}

/** Hands the page to the session: the name first, then every row; `laid` as `laidDown` answers. */
export function syncFromDoc(session, chapterId, doc, laid = null, near = null) {
  session.nameChapter(chapterId, titleOf(doc));
  const list = toRows(doc);
  for (const row of list) {
    if (!row.boundary && row.id == null && row.text !== '') throw new Error('Paragraph has no id');
  }
  return session.syncChapter(chapterId, list, { laid, ...(near ? { near } : {}) });
}

/** Where the index-th top-level node starts. */
export function childPos(doc, index) {
  let pos = 0;
  const n = Math.min(index, doc.childCount);
  for (let i = 0; i < n; i++) pos += doc.child(i).nodeSize;
  return pos;
}

/** `tr` with the index-th top-level node's id set; positions stay valid. */
export function stampPid(tr, index, pid) {
  return tr.setNodeAttribute(childPos(tr.doc, index), 'pid', pid ?? null);
}

/** The first top-level paragraph carrying `pid`: {node, pos, index}, or null. */
export function findParagraph(doc, pid) {
  if (pid == null) return null;
  let pos = 0;
  for (let i = 0; i < doc.childCount; i++) {
    const node = doc.child(i);
    if (node.type.name === 'paragraph' && node.attrs.pid === pid) return { node, pos, index: i };
    pos += node.nodeSize;
  }
  return null;
}
