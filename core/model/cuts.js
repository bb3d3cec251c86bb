// Every paragraph that is cut right now, with where it sat when it went.
// Nothing is ever destroyed, so every removed paragraph is still in the log
// with its whole stack; what the writer needs is a way back to it in place,
// which is why a cut carries its chapter, its scene and the paragraph it
// followed (an id, since indices shift under every later edit).

import { book as makeBook, apply, locate } from './book.js';

const REMOVED = 'paragraph.removed';
const CREATED = 'paragraph.created';

function entriesOf(source) {
  if (Array.isArray(source)) return source;
  if (source && typeof source.entries === 'function') return source.entries();
  return [];
}

// Newest removal first; removals of one stroke share a time and are recorded
// top to bottom, so ties go in ascending seq. Putting a block back one at a
// time relies on this order; reversed, a block would come back inside out.
function newestFirst(a, b) {
  if (a.at !== b.at) return a.at < b.at ? 1 : -1;
  return a.seq - b.seq;
}

/**
 * The cuts by replaying the whole past: a log (or a plain list of entries),
 * and a chapter id to keep only that chapter's cuts (null: the whole book).
 */
export function currentCuts(source, chapterId = null) {
  const entries = [...entriesOf(source)].sort((a, b) => a.seq - b.seq);
  const bk = makeBook('book', 'Untitled', []);
  const cuts = new Map();
  for (const e of entries) {
    if (e.kind === REMOVED) {
      // Its position exists only in the instant before it goes.
      const at = locate(bk, e.id);
      if (at) {
        cuts.set(e.id, {
          id: e.id,
          text: at.paragraph.text,
          chapterId: at.chapter.id,
          sceneId: at.scene.id,
          after: at.index > 0 ? at.scene.paragraphs[at.index - 1].id : null,
          at: e.at,
          seq: e.seq,
        });
      }
    }
    apply(bk, e);
    // Brought back by a paste, an undo or a click on its ghost.
    if (e.kind === CREATED) cuts.delete(e.id);
  }
  const out = [];
  for (const cut of cuts.values()) {
    if (locate(bk, cut.id)) continue;
    if (chapterId != null && cut.chapterId !== chapterId) continue;
    out.push(cut);
  }
  return out.sort(newestFirst);
}

/** The cuts from the file's removal rows ({entry, text}, newest first). */
export function cutsFromRemovals(rows, chapterId = null) {
  const seen = new Set();
  const out = [];
  for (const row of rows || []) {
    const e = row && row.entry;
    if (!e || seen.has(e.id)) continue;
    // The newest removal of a paragraph says where it is cut from now.
    seen.add(e.id);
    const cut = {
      id: e.id,
      text: row.text ?? '',
      chapterId: e.chapterId ?? null,
      sceneId: e.sceneId ?? null,
      after: e.after ?? null,
      at: e.at,
      seq: e.seq,
    };
    if (chapterId != null && cut.chapterId !== chapterId) continue;
    out.push(cut);
  }
  return out.sort(newestFirst);
}

/** Whether every removal row knows where it was; when one does not, only the replay can say. */
export function removalsKnowWhere(rows) {
  return (rows || []).every((row) => row && row.entry && row.entry.sceneId != null);
}

/** How many paragraphs are cut, in a chapter or the whole book. */
export function countCuts(source, chapterId = null) {
  return currentCuts(source, chapterId).length;
}
