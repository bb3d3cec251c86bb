// What going back to a named draft would do, counted before anything is
// written, and the plan in words. Going back destroys nothing: the old words
// are recorded as new versions on top of today's through the session's one
// door, `syncChapter`. Every paragraph is named by id; nothing here decides
// which paragraph something is.

import { findChapter, rowsOf } from './book.js';
import { copyMarks, tidyMarks, sameMarks } from './marks.js';

/** A chapter as the flat rows `syncChapter` reads, with a boundary before every scene but the first. */
export function rowsForChapter(ch) {
  const rows = [];
  if (!ch) return rows;
  ch.scenes.forEach((sc, i) => {
    // Without the boundaries the chapter would collapse into one scene.
    if (i > 0) rows.push({ boundary: true, sceneId: sc.id });
    for (const p of sc.paragraphs) {
      rows.push({ id: p.id, text: p.text ?? '', marks: p.marks ? copyMarks(p.marks) : null });
    }
  });
  return rows;
}

const reworded = (then, now) => (then.text ?? '') !== (now.text ?? '') || !sameMarks(tidyMarks(then.marks), tidyMarks(now.marks));

const zero = () => ({ back: 0, restored: 0, removed: 0, same: 0, chaptersMade: 0, chaptersGone: 0 });

/**
 * The plan for going back from `now` (the live book) to `then` (the book
 * replayed to the draft), for the whole book or one chapter.
 */
export function planRollback(then, now, { chapterId = null } = {}) {
  const counts = zero();
  let going;
  if (chapterId != null) {
    const ch = findChapter(then, chapterId);
    // A chapter that did not exist yet cannot be rolled back to anything.
    if (!ch) return { ok: false, why: 'This chapter is newer than this draft.', chapters: [], gone: [], counts };
    going = [ch];
  } else {
    going = then.chapters;
  }

  const chapters = going.map((was) => {
    const is = findChapter(now, was.id);
    const present = new Map(rowsOf(is).map((p) => [p.id, p]));
    const held = new Set();
    for (const p of rowsOf(was)) {
      held.add(p.id);
      const here = present.get(p.id);
      if (!here) counts.restored += 1;
      else if (reworded(p, here)) counts.back += 1;
      else counts.same += 1;
    }
    // Written since: it goes off the page, not out of the log.
    for (const id of present.keys()) if (!held.has(id)) counts.removed += 1;
    if (!is) counts.chaptersMade += 1;
    return { id: was.id, title: was.title ?? '', rows: rowsForChapter(was), make: !is };
  });

  // Only a whole-book rollback takes chapters away.
  const gone = [];
  if (chapterId == null) {
    const known = new Set(then.chapters.map((c) => c.id));
    for (const ch of now.chapters) {
      if (known.has(ch.id)) continue;
      gone.push(ch.id);
      counts.chaptersGone += 1;
      counts.removed += rowsOf(ch).length;
    }
  }

  const ok = counts.back + counts.restored + counts.removed + counts.chaptersMade + counts.chaptersGone > 0;
  return { ok, why: ok ? null : 'No changes since this draft.', chapters, gone, counts };
}

const WORDS = [
  ['back', 'paragraph goes back', 'paragraphs go back'],
  ['restored', 'cut paragraph comes back', 'cut paragraphs come back'],
  ['removed', 'newer paragraph is removed', 'newer paragraphs are removed'],
  ['chaptersMade', 'chapter comes back', 'chapters come back'],
  ['chaptersGone', 'newer chapter is removed', 'newer chapters are removed'],
  ['same', 'paragraph unchanged', 'paragraphs unchanged'],
];

/** The plan in words: one line per count that is not zero. */
export function describePlan(plan) {
  const counts = (plan && plan.counts) || {};
  const lines = [];
  for (const [key, one, more] of WORDS) {
    const n = counts[key] || 0;
    if (n) lines.push(`${n} ${n === 1 ? one : more}`);
  }
  return lines;
}
