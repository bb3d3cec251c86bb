// A book as the chapter-based layout kept it (paragraphs belonging to
// chapters, a scene break a row of its own, history naming only chapters):
// chapter One holds Alpha, Bravo, a break, Charlie and Dora, each made and
// then written, as that layout's program logged them, and, when asked, a
// draft marked on the book as it stood before it was ever rebuilt.

import { sqlText as q } from './sql-text.js';

const id = (kind, n) => `${kind}0000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

export const CHAPTER = id('c', 1);
export const BREAK = id('b', 1);
export const WORDS = ['Alpha one.', 'Bravo two.', 'Charlie three.', 'Dora four.'];
export const PARAGRAPHS = WORDS.map((_, i) => id('a', i + 1));

/** The SQL that makes the file; `draft` names a draft marked at the end of its history. */
export function chapterLayoutSql({ draft = null } = {}) {
  const rows = [
    [PARAGRAPHS[0], 'text', WORDS[0]],
    [PARAGRAPHS[1], 'text', WORDS[1]],
    [BREAK, 'break', ''],
    [PARAGRAPHS[2], 'text', WORDS[2]],
    [PARAGRAPHS[3], 'text', WORDS[3]],
  ];
  const log = [];
  const at = '2025-03-01T09:00:00.000Z';
  const entry = (kind, fields) => {
    const seq = log.length + 1;
    log.push(`(${seq}, ${q(at)}, ${q(kind)}, ${q(JSON.stringify({ seq, at, kind, ...fields }))})`);
  };
  entry('chapter.created', { id: CHAPTER, title: 'One', index: 0 });
  rows.forEach(([pid, kind], i) => entry('paragraph.created', { id: pid, chapterId: CHAPTER, index: i, paragraphKind: kind, parents: [] }));
  rows.forEach(([pid, kind, text]) => {
    if (kind === 'text') entry('paragraph.version', { id: pid, text });
  });
  if (draft) entry('draft.made', { name: draft });
  return `
CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT NOT NULL);
INSERT INTO meta VALUES ('format', 'quirel-book'), ('schema_version', '1'), ('book_id', ${q(id('d', 1))}), ('title', 'Harbour');
CREATE TABLE chapters (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', position INTEGER NOT NULL);
INSERT INTO chapters VALUES (${q(CHAPTER)}, 'One', 0);
CREATE TABLE paragraphs (id TEXT PRIMARY KEY, chapter_id TEXT NOT NULL, position INTEGER NOT NULL,
  kind TEXT NOT NULL DEFAULT 'text', title TEXT, text TEXT NOT NULL DEFAULT '', parents TEXT NOT NULL DEFAULT '[]');
CREATE INDEX idx_paragraphs_chapter ON paragraphs (chapter_id, position);
INSERT INTO paragraphs VALUES ${rows.map(([pid, kind, text], i) => `(${q(pid)}, ${q(CHAPTER)}, ${i}, ${q(kind)}, NULL, ${q(text)}, '[]')`).join(', ')};
CREATE TABLE log (seq INTEGER PRIMARY KEY, at TEXT NOT NULL, kind TEXT NOT NULL, entry TEXT NOT NULL);
INSERT INTO log VALUES ${log.join(', ')};
`;
}

/**
 * A book in the chapter-based layout made by a history of steps, as that
 * layout's program logged them: chapters One and Two, rows made, reworded,
 * moved, cut and scene breaks put in and taken out, each break a row of its
 * own. A step is one of
 *   ['make', id, chapter, index, text] · ['break', id, chapter, index] ·
 *   ['move', id, chapter, index] · ['cut', id] · ['reword', id, text] · ['draft', name]
 * where a chapter is 0 or 1 and an index counts every row of the chapter,
 * breaks too, as that layout did. Answers the SQL that makes the file and,
 * for each draft, the book as it stood: per chapter, its scenes as lists of
 * [id, text].
 */
export function olderHistory(steps) {
  const chapters = [0, 1].map((n) => ({ id: id('c', n + 1), title: ['One', 'Two'][n], rows: [] }));
  const log = [];
  const at = '2025-03-01T09:00:00.000Z';
  const entry = (kind, fields) => {
    const seq = log.length + 1;
    log.push(`(${seq}, ${q(at)}, ${q(kind)}, ${q(JSON.stringify({ seq, at, kind, ...fields }))})`);
  };
  const find = (rowId) => {
    for (const ch of chapters) {
      const i = ch.rows.findIndex((r) => r.id === rowId);
      if (i >= 0) return { ch, i };
    }
    throw new Error(`no row ${rowId}`);
  };
  const put = (ch, row, index) => ch.rows.splice(Math.min(index, ch.rows.length), 0, row);
  const standing = () =>
    chapters.map((ch) => {
      const scenes = [[]];
      for (const r of ch.rows) {
        if (r.kind === 'break') scenes.push([]);
        else scenes.at(-1).push([r.id, r.text]);
      }
      return scenes;
    });
  const drafts = [];
  chapters.forEach((ch, index) => entry('chapter.created', { id: ch.id, title: ch.title, index }));
  for (const [what, ...args] of steps) {
    if (what === 'make' || what === 'break') {
      const [rowId, n, index, text = ''] = args;
      const kind = what === 'make' ? 'text' : 'break';
      put(chapters[n], { id: rowId, kind, text }, index);
      entry('paragraph.created', { id: rowId, chapterId: chapters[n].id, index, paragraphKind: kind, parents: [] });
      if (text) entry('paragraph.version', { id: rowId, text });
    } else if (what === 'move') {
      const [rowId, n, index] = args;
      const { ch, i } = find(rowId);
      const [row] = ch.rows.splice(i, 1);
      put(chapters[n], row, index);
      entry('paragraph.moved', { id: rowId, chapterId: chapters[n].id, index });
    } else if (what === 'cut') {
      const { ch, i } = find(args[0]);
      ch.rows.splice(i, 1);
      entry('paragraph.removed', { id: args[0], chapterId: ch.id, index: i });
    } else if (what === 'reword') {
      const { ch, i } = find(args[0]);
      ch.rows[i].text = args[1];
      entry('paragraph.version', { id: args[0], text: args[1] });
    } else if (what === 'draft') {
      entry('draft.made', { name: args[0] });
      drafts.push({ name: args[0], chapters: standing() });
    } else throw new Error(`no step ${what}`);
  }
  const rows = chapters.flatMap((ch) => ch.rows.map((r, i) => `(${q(r.id)}, ${q(ch.id)}, ${i}, ${q(r.kind)}, NULL, ${q(r.text)}, '[]')`));
  const sql = `
CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT NOT NULL);
INSERT INTO meta VALUES ('format', 'quirel-book'), ('schema_version', '1'), ('book_id', ${q(id('d', 2))}), ('title', 'Harbour');
CREATE TABLE chapters (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', position INTEGER NOT NULL);
INSERT INTO chapters VALUES ${chapters.map((ch, i) => `(${q(ch.id)}, ${q(ch.title)}, ${i})`).join(', ')};
CREATE TABLE paragraphs (id TEXT PRIMARY KEY, chapter_id TEXT NOT NULL, position INTEGER NOT NULL,
  kind TEXT NOT NULL DEFAULT 'text', title TEXT, text TEXT NOT NULL DEFAULT '', parents TEXT NOT NULL DEFAULT '[]');
${rows.length ? `INSERT INTO paragraphs VALUES ${rows.join(', ')};` : ''}
CREATE TABLE log (seq INTEGER PRIMARY KEY, at TEXT NOT NULL, kind TEXT NOT NULL, entry TEXT NOT NULL);
INSERT INTO log VALUES ${log.join(', ')};
`;
  return { sql, drafts, chapters: chapters.map((ch) => ch.id), ends: standing() };
}

/** Row ids for olderHistory: a paragraph's and a break's. */
export const row = (n) => id('a', 100 + n);
export const seam = (n) => id('b', 100 + n);
