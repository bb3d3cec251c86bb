// The live word count at the end of the strip over the writing, and the
// per-chapter numbers the spine's target rings read. Nothing proportional to
// the book runs per keystroke: a pause, then only the open chapter is counted
// again and the others are remembered.
//
// Loading this module touches no page element, so the rules run under Node.

import { countWords } from '../../core/model/proof.js';
import { rowsOf, wordTarget } from '../../core/model/book.js';

export const QUIET_MS = 350;

/** A text's words: its runs of non-white space. */
export const words = (text) => countWords(text);

/** A chapter's words: the sum over its paragraphs. */
export function chapterWords(ch) {
  let n = 0;
  for (const p of rowsOf(ch)) n += words(p.text);
  return n;
}

const grouped = (n) => Number(n).toLocaleString();

/** The readout's words for a chapter of `here` words and a target (0 for none). */
export function readout(here, target) {
  if (target > 0) return `${grouped(here)} of ${grouped(target)} words`;
  return `${grouped(here)} ${here === 1 ? 'word' : 'words'}`;
}

/**
 * The count, drawn into `mount`; `openChapter` answers the id of the chapter
 * on the page.
 */
export function createWordCount(mount, session, openChapter) {
  const counts = new Map();
  const node = mount.ownerDocument.createElement('span');
  node.className = 'word-count';
  mount.append(node);
  let timer = null;
  let listener = null;
  // Chapters written in since the last count: the writer may leave one
  // before the pause is over, and it must not keep its old number.
  const written = new Set();

  function draw() {
    timer = null;
    const book = session.book;
    const open = openChapter();
    const present = new Set();
    for (const ch of book.chapters) {
      present.add(ch.id);
      if (ch.id === open || written.has(ch.id) || !counts.has(ch.id)) counts.set(ch.id, chapterWords(ch));
    }
    written.clear();
    for (const id of [...counts.keys()]) if (!present.has(id)) counts.delete(id);
    const here = counts.get(open) ?? 0;
    let all = 0;
    for (const n of counts.values()) all += n;
    const target = wordTarget(book.chapters.find((c) => c.id === open)?.wordTarget);
    node.textContent = readout(here, target);
    node.title = `${grouped(here)} in this chapter\n${grouped(all)} in the book`;
    listener?.();
  }

  function now() {
    clearTimeout(timer);
    draw();
  }

  return {
    nudge() {
      written.add(openChapter());
      clearTimeout(timer);
      timer = setTimeout(draw, QUIET_MS);
    },
    now,
    forget() {
      counts.clear();
      now();
    },
    words: (chapterId) => (counts.has(chapterId) ? counts.get(chapterId) : null),
    total() {
      // Never a partial sum: today's count takes the day's first total as
      // where the day began.
      let all = 0;
      for (const ch of session.book.chapters) {
        if (!counts.has(ch.id)) return null;
        all += counts.get(ch.id);
      }
      return all;
    },
    onCounted(fn) {
      listener = fn;
    },
  };
}
