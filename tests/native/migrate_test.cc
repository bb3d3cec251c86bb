/*
 * Builds book files in older table layouts, opens them with open_book_file and reads the result
 * back in plain SQL, to pin down what migration does to chapters, scenes, paragraphs, the log and
 * reading marks. Opening runs the migration, so a step that fails shows up as a failed open. The
 * old tables therefore have to be written before the first open, since that open rewrites them.
 * One test also calls migrate on a book already open, and the last one tries add_missing_columns
 * on a bare database. Each case works in its own TempDir, so nothing passes from one to the next.
 */
#include "db/migrate.h"

#include <gtest/gtest.h>

#include "base/json_text.h"
#include "db/book_file.h"
#include "support/chapter_layout.h"
#include "support/db_fixture.h"
#include "support/harness.h"

namespace quirel::db {
namespace {

using quirel::testing::build_file;
using quirel::testing::column_of;
using quirel::testing::file_bytes;
using quirel::testing::kChapterLayout;
using quirel::testing::rows_of;
using quirel::testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

// Gives one log entry as a parsed value, so callers compare content and not key order or spacing.
// A function that returns a value cannot use ASSERT, so a missing row is recorded by EXPECT and
// then stopped by at(), which throws. Text that does not parse is recorded as a failure and comes
// back as an empty Json.
Json entry_at(Connection& db, int seq) {
  auto rows = rows_of(db, "SELECT entry FROM log WHERE seq = " + std::to_string(seq));
  EXPECT_EQ(rows.size(), 1u);
  auto v = parse_json(rows.at(0).at(0));
  EXPECT_TRUE(v) << rows[0][0];
  return v ? *v : Json();
}

TEST(Migrate, ChapterLayoutBecomesScenes) {
  TempDir dir;
  const std::string path = dir.file("old.quirel");
  build_file(path, kChapterLayout);
  auto db = open_book_file(path);
  ASSERT_TRUE(db) << db.error().text();

  auto scenes = rows_of(*db, "SELECT id, chapter_id, position, title FROM scenes ORDER BY chapter_id, position");
  ASSERT_EQ(scenes.size(), 4u);
  // The migration makes up the scene ids, so they can only be read back. The ORDER BY fixes which
  // is which: s0 and s1 are the scenes of chapter c, d0 and d1 those of d. Every later check leans
  // on these four.
  const std::string s0 = scenes[0][0], s1 = scenes[1][0], d0 = scenes[2][0], d1 = scenes[3][0];
  EXPECT_EQ(scenes,
            (Rows{{s0, "c", "0", "Morning"}, {s1, "c", "1", "Evening"}, {d0, "d", "0", ""}, {d1, "d", "1", ""}}));
  for (const auto& s : {s0, s1, d0, d1}) {
    EXPECT_EQ(s.size(), 36u);
    // In the 36-character UUID form, index 14 is the first character of the third group, which
    // holds the version: 4 means random.
    EXPECT_EQ(s[14], '4') << s;
  }
  // Positions restart in each scene: p3 is 0 in s1, although p1 and p2 come before it in the
  // chapter. No paragraph points at d0, so a scene with nothing in it is still kept, and q1
  // belongs to d1.
  EXPECT_EQ(rows_of(*db, "SELECT id, scene_id, position, text, parents, marks FROM paragraphs ORDER BY id"),
            (Rows{{"p1", s0, "0", "First words.", "[]", "NULL"},
                  {"p2", s0, "1", "Second.", "[\"p1\"]", "NULL"},
                  {"p3", s1, "0", "After the break.", "[]", "NULL"},
                  {"q1", d1, "0", "Chapter two.", "[]", "NULL"}}));
  // The whole list is compared in order, so a column left over from the old layout fails as surely
  // as a missing one.
  EXPECT_EQ(table_column_names(*db, "paragraphs").value(),
            (Names{"id", "scene_id", "position", "text", "parents", "marks"}));
  // SQLite stores no sql for the indexes it makes by itself for a primary key, so the IS NOT NULL
  // test leaves just those created by a statement.
  EXPECT_EQ(column_of(*db,
                      "SELECT name FROM sqlite_master WHERE tbl_name = 'paragraphs' AND type = 'index' "
                      "AND sql IS NOT NULL"),
            Names{"idx_paragraphs_scene"});

  // The log, entry by entry: each row where it stood at that moment.
  EXPECT_EQ(entry_at(*db, 1), Json::parse(R"({"seq":1,"at":"t1","kind":"paragraph.created","id":"p1","index":0,
                                               "parents":[],"sceneId":")" +
                                          s0 + "\"}"));
  EXPECT_EQ(entry_at(*db, 2), Json::parse(R"({"seq":2,"at":"t2","kind":"scene.created","id":")" + s1 +
                                          R"(","chapterId":"c","index":1})"));
  // Entry 2 has just made s1, so p3 lands in that scene and its index counts from the start of s1.
  EXPECT_EQ(entry_at(*db, 3), Json::parse(R"({"seq":3,"at":"t3","kind":"paragraph.created","id":"p3","index":0,
                                               "sceneId":")" +
                                          s1 + "\"}"));
  // The break moved below p3, which joins the scene above.
  EXPECT_EQ(entry_at(*db, 4), Json::parse(R"({"seq":4,"at":null,"kind":"scene.moved","id":")" + s1 +
                                          R"(","chapterId":"c","index":1,"into":")" + s0 + "\"}"));
  EXPECT_EQ(entry_at(*db, 5),
            Json::parse(R"({"seq":5,"at":"t5","kind":"scene.renamed","id":")" + s1 + R"(","title":"Evening"})"));
  // A row the book no longer holds is placed as well.
  EXPECT_EQ(entry_at(*db, 6), Json::parse(R"({"seq":6,"at":"t6","kind":"paragraph.created","id":"gone","index":0,
                                               "sceneId":")" +
                                          s1 + "\"}"));
  EXPECT_EQ(entry_at(*db, 7), Json::parse(R"({"seq":7,"at":"t7","kind":"scene.renamed","id":"","title":""})"));
  // The entry column is compared as raw text here. Rows 9 and 10 hold entries that cannot be
  // understood, one not JSON and one with a number for its kind, and must come through unchanged.
  // Row 11 is rewritten to name the first scene of d. paragraph_id is filled for paragraph kinds
  // alone: row 10 gets p1 from its id, while row 12 stays null although its entry mentions p1.
  EXPECT_EQ(
      rows_of(*db, "SELECT seq, at, kind, paragraph_id, entry FROM log WHERE seq >= 8 ORDER BY seq"),
      (Rows{{"8", "t8", "paragraph.version", "p1",
             R"({"seq":8,"at":"t8","kind":"paragraph.version","id":"p1","text":"First words."})"},
            {"9", "t9", "paragraph.created", "NULL", "not json"},
            {"10", "t10", "paragraph.created", "p1", R"({"kind":5,"id":"p1"})"},
            {"11", "t11", "chapter.created", "NULL",
             R"({"at":"t11","id":"d","kind":"chapter.created","sceneId":")" + d0 + R"(","seq":11})"},
            {"12", "t12", "read.marked", "NULL", R"({"id":"m1","paragraph":"p1","note":"tighten"})"}}));
  // Rewritten entries keep their at and take their kind; stored compact.
  EXPECT_EQ(rows_of(*db, "SELECT kind, paragraph_id FROM log WHERE seq IN (2, 3, 5) ORDER BY seq"),
            (Rows{{"scene.created", "NULL"}, {"paragraph.created", "p3"}, {"scene.renamed", "NULL"}}));
  // entry_at would hide the stored form, so this reads the text itself: no spaces, and keys in
  // alphabetical order.
  EXPECT_EQ(rows_of(*db, "SELECT entry FROM log WHERE seq = 7"),
            (Rows{{R"({"at":"t7","id":"","kind":"scene.renamed","seq":7,"title":""})"}}));

  // The mark is built from log row 12, whose time and number become at and at_seq.
  EXPECT_EQ(rows_of(*db, "SELECT id, paragraph_id, note, at, at_seq FROM reading_marks"),
            (Rows{{"m1", "p1", "tighten", "t12", "12"}}));
  EXPECT_EQ(meta_value(*db, "schema_version"), "3");
  EXPECT_EQ(rows_of(*db, "PRAGMA foreign_key_check"), Rows{});
}

TEST(Migrate, SecondRunChangesNothing) {
  // The second shape marks m and then clears it, so the first open leaves no reading marks. A
  // later run finds the table empty again and must still write nothing.
  const char* const shapes[] = {kChapterLayout,
                                "CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT NOT NULL);"
                                "INSERT INTO meta VALUES ('format', 'quirel-book');"
                                "CREATE TABLE log (seq INTEGER PRIMARY KEY, at TEXT NOT NULL, kind TEXT NOT NULL, "
                                "entry TEXT NOT NULL);"
                                "INSERT INTO log VALUES (1, 't', 'read.marked', '{\"id\":\"m\"}'),"
                                "(2, 't', 'read.cleared', '{\"mark\":\"m\"}');"};
  for (const char* shape : shapes) {
    TempDir dir;
    const std::string path = dir.file("old.quirel");
    build_file(path, shape);
    ASSERT_TRUE(open_book_file(path));
    // Whole files are compared because even a write that changes no row would alter the SQLite
    // file. The book opened above is a temporary that ends with its statement, so it is no longer
    // held when the bytes are read.
    const std::string once = file_bytes(path);
    ASSERT_TRUE(open_book_file(path));
    EXPECT_EQ(file_bytes(path), once);
  }
}

TEST(Migrate, FailedRebuildLeavesEveryParagraph) {
  // A paragraph whose chapter is missing makes a scene that foreign keys
  // refuse, after the old table has already been replaced.
  TempDir dir;
  const std::string path = dir.file("old.quirel");
  build_file(path, std::string(kChapterLayout) +
                       "INSERT INTO paragraphs VALUES ('z1', 'ghost', 0, 'text', NULL, 'Orphaned words.', '[]');");
  // Reading by path does not migrate the file, so the same query can be put to the old layout here
  // and again after the failed opens.
  const auto before = rows_of(path, "SELECT id, text FROM paragraphs ORDER BY id");
  // The log is kept for comparison as well, because migration rewrites its entries and a failure
  // has to undo that too.
  const auto log_before = rows_of(path, "SELECT * FROM log ORDER BY seq");

  // The second attempt must fail in just the same way, which shows that the first left nothing
  // behind to change the outcome.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto db = open_book_file(path);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().text(), "FOREIGN KEY constraint failed");
  }
  EXPECT_EQ(rows_of(path, "SELECT id, text FROM paragraphs ORDER BY id"), before);
  EXPECT_EQ(rows_of(path, "SELECT * FROM log ORDER BY seq"), log_before);
  // Nothing of the migration stays: not even the tables its first step made.
  EXPECT_EQ(rows_of(path, "SELECT name FROM sqlite_master WHERE name IN ('scenes', 'paragraphs_v2')"), Rows{});
}

TEST(Migrate, NullInAnOldRowFailsTheRebuild) {
  TempDir dir;
  const std::string path = dir.file("old.quirel");
  build_file(
      path,
      "CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT NOT NULL); INSERT INTO meta VALUES ('format', 'quirel-book');"
      "CREATE TABLE chapters (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', position INTEGER NOT NULL);"
      "INSERT INTO chapters VALUES ('c', '', 0);"
      "CREATE TABLE paragraphs (id TEXT PRIMARY KEY, chapter_id TEXT, position INTEGER, text TEXT, parents TEXT);"
      "INSERT INTO paragraphs VALUES ('p1', 'c', 0, 'Kept.', NULL);");
  auto db = open_book_file(path);
  ASSERT_FALSE(db);
  // A null is refused, not turned into an empty list. The index counts the columns of the query
  // the migration runs: in the table itself parents is at index 4, after id, chapter_id, position
  // and text.
  EXPECT_EQ(db.error().text(), "Invalid column type Null at index: 3, name: parents");
  EXPECT_EQ(rows_of(path, "SELECT id, text FROM paragraphs"), (Rows{{"p1", "Kept."}}));
}

TEST(Migrate, OldParagraphsWithoutKindOrTitle) {
  TempDir dir;
  const std::string path = dir.file("old.quirel");
  // With no kind column no row can mark a scene break, so the paragraph whose text is "break"
  // stays a paragraph. p2 is inserted before p1 to show that order comes from position, not from
  // the order of rows.
  build_file(
      path,
      "CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT NOT NULL); INSERT INTO meta VALUES ('format', 'quirel-book');"
      "CREATE TABLE chapters (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', position INTEGER NOT NULL);"
      "INSERT INTO chapters VALUES ('c', '', 0), ('d', '', 1);"
      "CREATE TABLE paragraphs (id TEXT PRIMARY KEY, chapter_id TEXT, position INTEGER, text TEXT, parents TEXT);"
      "INSERT INTO paragraphs VALUES ('p2', 'c', 1, 'two', '[]'), ('p1', 'c', 0, 'break', '[]'),"
      "('q1', 'd', 0, 'three', '[]');");
  auto db = open_book_file(path);
  ASSERT_TRUE(db) << db.error().text();
  // Each chapter gets a single untitled scene at position 0, and its paragraphs keep their
  // positions.
  EXPECT_EQ(rows_of(*db,
                    "SELECT s.chapter_id, s.position, s.title, p.id, p.position FROM paragraphs p "
                    "JOIN scenes s ON s.id = p.scene_id ORDER BY s.chapter_id, p.position"),
            (Rows{{"c", "0", "", "p1", "0"}, {"c", "0", "", "p2", "1"}, {"d", "0", "", "q1", "0"}}));
}

TEST(Migrate, MarksLeaveTheLog) {
  // Played in order, mark a starts with "first" and row 3 changes its note to "later". Row 4 names
  // no mark and is passed over. Mark b is made by row 2 and removed by row 5, so a alone is left.
  const std::string base =
      "CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT NOT NULL); INSERT INTO meta VALUES ('format', 'quirel-book');"
      "CREATE TABLE log (seq INTEGER PRIMARY KEY, at TEXT NOT NULL, kind TEXT NOT NULL, entry TEXT NOT NULL);"
      "INSERT INTO log VALUES"
      "(1, 't1', 'read.marked', '{\"id\":\"a\",\"paragraph\":\"p1\",\"note\":\"first\"}'),"
      "(2, 't2', 'read.marked', '{\"id\":\"b\",\"paragraph\":\"p2\"}'),"
      "(3, 't3', 'read.noted', '{\"mark\":\"a\",\"note\":\"later\"}'),"
      "(4, 't4', 'read.noted', '{\"note\":\"no mark named\"}'),"
      "(5, 't5', 'read.cleared', '{\"mark\":\"b\"}');";
  {
    TempDir dir;
    const std::string path = dir.file("a.quirel");
    build_file(path, base);
    auto db = open_book_file(path);
    ASSERT_TRUE(db) << db.error().text();
    // A changed note does not move the mark in time: at and at_seq stay t1 and 1 from the row that
    // made it, not t3 and 3.
    EXPECT_EQ(rows_of(*db, "SELECT id, paragraph_id, note, who, pass, done, at, at_seq, kind FROM reading_marks"),
              (Rows{{"a", "p1", "later", "", "", "0", "t1", "1", "note"}}));
    // The marks are copied out, and all five log rows stay. The refill below depends on that.
    EXPECT_EQ(rows_of(*db, "SELECT COUNT(*) FROM log"), (Rows{{"5"}}));

    // Emptied by the writer, the table gets back what the log still leaves.
    ASSERT_TRUE(db->exec("DELETE FROM reading_marks"));
    ASSERT_TRUE(migrate(*db));
    EXPECT_EQ(rows_of(*db, "SELECT id, note FROM reading_marks"), (Rows{{"a", "later"}}));
  }
  {
    // With one row already in the table, the log is not looked at.
    TempDir dir;
    const std::string path = dir.file("a.quirel");
    build_file(path, base +
                         "CREATE TABLE reading_marks (id TEXT PRIMARY KEY, paragraph_id TEXT NOT NULL, note TEXT NOT "
                         "NULL DEFAULT '', who TEXT NOT NULL DEFAULT '', pass TEXT NOT NULL DEFAULT '', done INTEGER "
                         "NOT NULL DEFAULT 0, at TEXT NOT NULL, at_seq INTEGER NOT NULL DEFAULT 0);"
                         "INSERT INTO reading_marks (id, paragraph_id, at) VALUES ('own', 'p9', 't0');");
    auto db = open_book_file(path);
    ASSERT_TRUE(db) << db.error().text();
    // The table built above lacks these last four columns, so they are added on opening and the
    // existing row takes their defaults. Mark a from the log does not appear.
    EXPECT_EQ(rows_of(*db, "SELECT id, kind, quote, before_text, from_at FROM reading_marks"),
              (Rows{{"own", "note", "", "", "NULL"}}));
  }
}

TEST(Migrate, LogWithoutParagraphIdAndMissingColumns) {
  // Scene layout already, but from before paragraph_id, emphasis, scene
  // titles, drop caps, word targets and the later reading-mark fields.
  TempDir dir;
  const std::string path = dir.file("a.quirel");
  build_file(path, R"sql(
CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT NOT NULL);
INSERT INTO meta VALUES ('format', 'quirel-book'), ('schema_version', '2');
CREATE TABLE chapters (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', position INTEGER NOT NULL);
INSERT INTO chapters VALUES ('c', 'One', 0);
CREATE TABLE scenes (id TEXT PRIMARY KEY, chapter_id TEXT NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  position INTEGER NOT NULL);
INSERT INTO scenes VALUES ('s', 'c', 0);
CREATE TABLE paragraphs (id TEXT PRIMARY KEY, scene_id TEXT NOT NULL REFERENCES scenes(id) ON DELETE CASCADE,
  position INTEGER NOT NULL, text TEXT NOT NULL DEFAULT '', parents TEXT NOT NULL DEFAULT '[]');
INSERT INTO paragraphs VALUES ('p', 's', 0, 'Words.', '[]');
CREATE TABLE log (seq INTEGER PRIMARY KEY, at TEXT NOT NULL, kind TEXT NOT NULL, entry TEXT NOT NULL);
INSERT INTO log VALUES (1, 't', 'paragraph.created', '{"id":"p"}'), (2, 't', 'chapter.created', '{"id":"c"}'),
  (3, 't', 'paragraph.version', '{"text":"x"}'), (4, 't', 'paragraph.removed', 'not json');
CREATE TABLE reading_marks (id TEXT PRIMARY KEY, paragraph_id TEXT NOT NULL, note TEXT NOT NULL DEFAULT '',
  who TEXT NOT NULL DEFAULT '', pass TEXT NOT NULL DEFAULT '', done INTEGER NOT NULL DEFAULT 0, at TEXT NOT NULL,
  at_seq INTEGER NOT NULL DEFAULT 0);
INSERT INTO reading_marks (id, paragraph_id, at) VALUES ('m', 'p', 't');
)sql");
  auto db = open_book_file(path);
  ASSERT_TRUE(db) << db.error().text();
  // Only row 1 is a paragraph kind with an id to copy. Row 2 has an id but belongs to a chapter,
  // row 3 has no id, and row 4 is not JSON, which leaves a null and does not stop the open.
  EXPECT_EQ(rows_of(*db, "SELECT seq, paragraph_id FROM log ORDER BY seq"),
            (Rows{{"1", "p"}, {"2", "NULL"}, {"3", "NULL"}, {"4", "NULL"}}));
  EXPECT_EQ(rows_of(*db, "SELECT id, title, drop_cap, word_target FROM chapters"), (Rows{{"c", "One", "0", "0"}}));
  EXPECT_EQ(rows_of(*db, "SELECT id, title FROM scenes"), (Rows{{"s", ""}}));
  EXPECT_EQ(rows_of(*db, "SELECT id, text, marks FROM paragraphs"), (Rows{{"p", "Words.", "NULL"}}));
  // SELECT * also pins the column order: the eight old columns come first, then seven added at the
  // end, as ALTER TABLE does.
  EXPECT_EQ(rows_of(*db, "SELECT * FROM reading_marks"),
            (Rows{{"m", "p", "", "", "", "0", "t", "0", "note", "NULL", "NULL", "", "", "", ""}}));
  EXPECT_EQ(meta_value(*db, "schema_version"), "3");
  // The table is listed beside its indexes because sqlite_master gives all of them the same
  // tbl_name.
  EXPECT_EQ(column_of(*db, "SELECT name FROM sqlite_master WHERE tbl_name = 'log' AND sql IS NOT NULL ORDER BY name"),
            (Names{"idx_log_kind", "idx_log_paragraph", "log"}));
}

TEST(AddMissingColumns, AddsInOrderAndStopsAtTheFirstFailure) {
  TempDir dir;
  auto db = Connection::open(dir.file("a.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE lore_scenes (scene_id TEXT PRIMARY KEY, date_at INTEGER);"));
  // The four rows cover one case each: a column already there is skipped, a new one is added, a
  // missing table fails, and the row after the failure is never reached.
  constexpr ColumnRow rows[] = {
      {"lore_scenes", "date_at", "INTEGER"},
      {"lore_scenes", "date_calendar", "TEXT"},
      {"nowhere", "x", "TEXT"},
      {"lore_scenes", "end_calendar", "TEXT"},
  };
  auto done = add_missing_columns(*db, rows);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "no such table: nowhere");
  // date_calendar stays although the call failed: add_missing_columns does not undo its earlier
  // additions, so a caller who needs all or nothing has to wrap it in a transaction.
  EXPECT_EQ(table_column_names(*db, "lore_scenes").value(), (Names{"scene_id", "date_at", "date_calendar"}));

  // Column names end up in SQL, so one that is more than a plain name must be refused. The count
  // of three afterwards shows that the table still exists and gained no column x.
  constexpr ColumnRow odd[] = {{"lore_scenes", "x TEXT; DROP TABLE lore_scenes; --", "TEXT"}};
  EXPECT_FALSE(add_missing_columns(*db, odd));
  EXPECT_EQ(table_column_names(*db, "lore_scenes")->size(), 3u);
}

}  // namespace
}  // namespace quirel::db
