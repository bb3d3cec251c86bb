// Bringing the history level with the book a restart found. The outline and
// the words are saved continuously and the history a moment behind them, so a
// page ended in between leaves a book the log does not replay to: paragraphs
// made, changed, cut or moved while the last burst was still open. Anything
// that survived has settled; what the log lacks is written as the first act of
// the next session. Nothing already in the log is touched.

import { book as makeBook, chapter, scene, paragraph, apply } from './book.js';
import { copyMarks, noMarks, sameMarks, tidyMarks } from './marks.js';

// The kinds that say where things stand and what chapters and scenes are called.
const SHAPE_KINDS = new Set(
  ['chapter', 'scene', 'paragraph'].flatMap((k) => ['created', 'moved', 'removed', 'renamed'].map((v) => `${k}.${v}`)),
);

const listOf = (v) => (Array.isArray(v) ? v : []);
const text = (v) => (typeof v === 'string' ? v : '');

/**
 * The outline the log replays to: from its entries, or from the outline the
 * file keeps beside its log ({chapters: [{id, title, scenes: [{id, title,
 * paragraphs: [ids]}]}]}); null when neither came.
 */
export function shapeOf(source) {
  if (Array.isArray(source)) {
    const bk = makeBook('shape', '', []);
    const list = source.filter((e) => e && SHAPE_KINDS.has(e.kind)).sort((a, b) => a.seq - b.seq);
    for (const e of list) apply(bk, e);
    return bk;
  }
  if (!source || !Array.isArray(source.chapters)) return null;
  const bk = makeBook(
    'shape',
    '',
    source.chapters.map((c) =>
      chapter(
        c.id,
        text(c.title),
        listOf(c.scenes).map((s) => scene(s.id, listOf(s.paragraphs).map((id) => paragraph(id)), { title: text(s.title) })),
      ),
    ),
  );
  for (const e of listOf(source.waiting)) apply(bk, { ...e, kind: 'paragraph.created' });
  return bk;
}

// Cut from the book while the log still held them: each recorded where the log
// has it, top to bottom, every one after those above it have gone, as one
// stroke records them, so its ghost is drawn where it stood.
function removals(bk, shape, at) {
  const here = new Set();
  for (const ch of bk.chapters) for (const sc of ch.scenes) for (const p of sc.paragraphs) here.add(p.id);
  const out = [];
  for (const ch of shape.chapters) {
    for (const sc of ch.scenes) {
      const kept = [];
      for (const p of sc.paragraphs) {
        if (here.has(p.id)) {
          kept.push(p);
          continue;
        }
        const after = kept.length ? kept[kept.length - 1].id : null;
        out.push({ at, kind: 'paragraph.removed', id: p.id, sceneId: sc.id, chapterId: ch.id, index: kept.length, after });
      }
      sc.paragraphs = kept;
    }
  }
  return out;
}

/**
 * The entries the live book `bk` is owed by an interrupted session, in the
 * order they are to be appended, all stamped `at`. `log` answers what it
 * indexed; `unsettled` (a set, or null to compare with the newest versions)
 * names the paragraphs whose words are ahead of it; `shape` is the outline
 * the log replays to, or null when unknown, and is changed as the entries are
 * worked out. Without a shape, only what the log has never heard of is
 * written.
 */
export function levelling(bk, log, { unsettled = null, shape = null, at }) {
  const owed = shape ? removals(bk, shape, at) : [];
  const note = (e) => {
    owed.push(e);
    if (shape) apply(shape, e);
  };
  const ahead = unsettled
    ? (p) => unsettled.has(p.id)
    : (p) => {
        // Emphasis changed alone is a change too.
        const last = log.lastVersionOf(p.id);
        if (!last || last.text !== p.text) return true;
        return noMarks(last.marks) ? !noMarks(p.marks) : !sameMarks(tidyMarks(last.marks), tidyMarks(p.marks));
      };
  // Where the log has each chapter and scene, kept as the walk moves them.
  const chaptersThere = new Map(shape ? shape.chapters.map((c) => [c.id, c]) : []);
  const scenesThere = new Map(shape ? shape.chapters.flatMap((c) => c.scenes.map((s) => [s.id, s])) : []);
  const live = new Set();
  if (shape) for (const s of scenesThere.values()) for (const p of s.paragraphs) live.add(p.id);

  // Book order, each item checked against the log's outline after everything
  // above it has been put right there: the one wanted at this place is either
  // already at it, or made or moved to it.
  bk.chapters.forEach((ch, ci) => {
    const known = shape ? chaptersThere.has(ch.id) : log.knowsChapter(ch.id);
    if (!known) {
      note({ at, kind: 'chapter.created', id: ch.id, title: ch.title, index: ci });
      if (shape) chaptersThere.set(ch.id, shape.chapters[ci]);
    } else if (shape && shape.chapters[ci] !== chaptersThere.get(ch.id)) {
      note({ at, kind: 'chapter.moved', id: ch.id, index: ci });
    }
    // Renamed and saved before the rename was logged.
    if (shape && chaptersThere.get(ch.id).title !== ch.title) note({ at, kind: 'chapter.renamed', id: ch.id, title: ch.title });
    ch.scenes.forEach((sc, si) => {
      const sceneKnown = shape ? scenesThere.has(sc.id) : log.knowsScene(sc.id);
      if (!sceneKnown) {
        const e = { at, kind: 'scene.created', id: sc.id, chapterId: ch.id, index: si };
        if (sc.title) e.title = sc.title;
        note(e);
        if (shape) {
          scenesThere.set(sc.id, chaptersThere.get(ch.id).scenes[si]);
          // Paragraphs the log made in it before it made the scene are placed now.
          for (const p of scenesThere.get(sc.id).paragraphs) live.add(p.id);
        }
      } else if (shape && chaptersThere.get(ch.id).scenes[si] !== scenesThere.get(sc.id)) {
        note({ at, kind: 'scene.moved', id: sc.id, chapterId: ch.id, index: si });
      }
      if (shape && scenesThere.get(sc.id).title !== sc.title) note({ at, kind: 'scene.renamed', id: sc.id, title: sc.title });
      sc.paragraphs.forEach((p, pi) => {
        const after = pi > 0 ? sc.paragraphs[pi - 1].id : null;
        // Put back after a cut, and saved before its return was logged: the
        // log still says it is gone.
        const gone = shape ? !live.has(p.id) : !log.knows(p.id) || log.lastSawRemoved(p.id);
        if (gone) {
          const e = { at, kind: 'paragraph.created', id: p.id, sceneId: sc.id, index: pi, after, text: p.text, parents: [...p.parents] };
          if (!noMarks(p.marks)) e.marks = copyMarks(p.marks);
          note(e);
          live.add(p.id);
        } else if (shape && scenesThere.get(sc.id).paragraphs[pi]?.id !== p.id) {
          note({ at, kind: 'paragraph.moved', id: p.id, sceneId: sc.id, index: pi, after });
        }
        // An empty paragraph never records a version.
        if (p.text !== '' && ahead(p)) {
          const e = { at, kind: 'paragraph.version', id: p.id, text: p.text };
          if (!noMarks(p.marks)) e.marks = copyMarks(p.marks);
          owed.push(e);
        }
      });
    });
  });

  if (shape) {
    // What the book no longer has at all; its paragraphs have left it above.
    const scenesHere = new Set(bk.chapters.flatMap((c) => c.scenes.map((s) => s.id)));
    const chaptersHere = new Set(bk.chapters.map((c) => c.id));
    for (const ch of [...shape.chapters]) {
      for (const sc of [...ch.scenes]) if (!scenesHere.has(sc.id)) note({ at, kind: 'scene.removed', id: sc.id });
    }
    for (const ch of [...shape.chapters]) if (!chaptersHere.has(ch.id)) note({ at, kind: 'chapter.removed', id: ch.id });
  }
  return owed;
}
