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
