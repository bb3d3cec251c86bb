// An older book in the chapter-based layout, as tests build it with plain SQL.
#pragma once

namespace quirel::testing {

// Schema version 1: paragraphs belong to chapters, a scene break is a row of
// kind "break", the log has no paragraph_id, and reading marks are history.
inline constexpr const char* kChapterLayout = R"sql(
CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT NOT NULL);
INSERT INTO meta VALUES ('format', 'quirel-book'), ('schema_version', '1'), ('book_id', 'b1'), ('title', 'Old');
CREATE TABLE chapters (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', position INTEGER NOT NULL);
INSERT INTO chapters VALUES ('c', 'One', 0), ('d', 'Two', 1);
CREATE TABLE paragraphs (id TEXT PRIMARY KEY, chapter_id TEXT NOT NULL, position INTEGER NOT NULL,
  kind TEXT NOT NULL DEFAULT 'text', title TEXT, text TEXT NOT NULL DEFAULT '', parents TEXT NOT NULL DEFAULT '[]');
CREATE INDEX idx_paragraphs_chapter ON paragraphs (chapter_id, position);
INSERT INTO paragraphs VALUES
  ('p1', 'c', 0, 'text', 'Morning', 'First words.', '[]'),
  ('p2', 'c', 1, 'text', 'Ignored', 'Second.', '["p1"]'),
  ('b', 'c', 2, 'break', NULL, '', '[]'),
  ('p3', 'c', 3, 'text', 'Evening', 'After the break.', '[]'),
  ('b2', 'd', 0, 'break', NULL, '', '[]'),
  ('q1', 'd', 1, 'text', NULL, 'Chapter two.', '[]');
CREATE TABLE log (seq INTEGER PRIMARY KEY, at TEXT NOT NULL, kind TEXT NOT NULL, entry TEXT NOT NULL);
INSERT INTO log VALUES
  (1, 't1', 'paragraph.created', '{"seq":1,"at":"t1","kind":"paragraph.created","id":"p1","chapterId":"c","index":0,"paragraphKind":"text","title":"Morning","parents":[]}'),
  (2, 't2', 'paragraph.created', '{"seq":2,"at":"t2","kind":"paragraph.created","id":"b","chapterId":"c","index":1,"paragraphKind":"break"}'),
  (3, 't3', 'paragraph.created', '{"seq":3,"at":"t3","kind":"paragraph.created","id":"p3","chapterId":"c","index":2}'),
  (4, 't4', 'paragraph.moved', '{"seq":4,"kind":"paragraph.moved","id":"b","chapterId":"c","index":2}'),
  (5, 't5', 'paragraph.titled', '{"seq":5,"at":"t5","kind":"paragraph.titled","id":"p3","title":"Dusk"}'),
  (6, 't6', 'paragraph.created', '{"seq":6,"at":"t6","kind":"paragraph.created","id":"gone","chapterId":"c","index":3}'),
  (7, 't7', 'paragraph.titled', '{"seq":7,"at":"t7","kind":"paragraph.titled","id":"gone","title":"Lost"}'),
  (8, 't8', 'paragraph.version', '{"seq":8,"at":"t8","kind":"paragraph.version","id":"p1","text":"First words."}'),
  (9, 't9', 'paragraph.created', 'not json'),
  (10, 't10', 'paragraph.created', '{"kind":5,"id":"p1"}'),
  (11, 't11', 'chapter.created', '{"seq":11,"at":"t11","kind":"chapter.created","id":"d"}'),
  (12, 't12', 'read.marked', '{"id":"m1","paragraph":"p1","note":"tighten"}');
)sql";

}  // namespace quirel::testing
