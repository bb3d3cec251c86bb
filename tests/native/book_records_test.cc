/*
 * Tests the three routes a book outline takes: JSON to records and back, records loaded from an
 * SQLite file, and records written to one. The JSON tests pass literals to read_book and compare
 * error texts or book_json's dump as exact strings. The load tests fill the tables made by
 * loose_book and call load_book, while the write tests start from a WrittenBook, edit its
 * in-memory outline, call write_outline again and read the rows back with SQL. Each database test
 * has its own temporary directory, so none depends on rows left by another.
 */
#include <gtest/gtest.h>

#include "book/load.h"
#include "book/records.h"
#include "book/write.h"
#include "db/book_file.h"
#include "support/harness.h"

namespace quirel {
namespace {

using testing::TempDir;

// A paragraph-level outline around one record under test.
Json with_paragraph(Json paragraph) {
  // The chapter and scene carry just an id and the list below them, which is enough to be
  // accepted, so a fault that read_book reports comes from the paragraph passed in.
  return {{"id", "b"},
          {"title", "T"},
          {"chapters", {{{"id", "c"}, {"scenes", {{{"id", "s"}, {"paragraphs", {paragraph}}}}}}}}};
}

// The book around the chapter is complete, so a reported fault belongs to the chapter or to what
// it holds.
Json with_chapter(Json chapter) { return {{"id", "b"}, {"title", "T"}, {"chapters", {chapter}}}; }

// Each refused row has one fault, so the expected text does not depend on the order in which
// fields are checked. Absent and null differ: a chapter without dropCap is accepted, one with a
// null dropCap is not. Integers go by JSON type, not value: 1e3 parses as floating point and is
// refused although it is whole. 9223372036854775808 is one more than an i64 can hold, so it is an
// invalid value, not an invalid type.
TEST(BookRecords, ReadingAppliesDefaultsAndRefusesWrongTypes) {
  struct Case {
    Json book;
    std::string fault;  // empty: accepted
  } cases[] = {
      {{{"id", "b"}, {"title", ""}, {"chapters", Json::array()}}, ""},
      {{{"title", "T"}, {"chapters", Json::array()}}, "missing field `id`"},
      {{{"id", "b"}, {"title", "T"}}, "missing field `chapters`"},
      {with_chapter({{"id", "c"}}), "missing field `scenes`"},
      {with_chapter({{"id", "c"}, {"dropCap", 2.5}, {"scenes", Json::array()}}),
       "invalid type: floating point `2.5`, expected i64"},
      {with_chapter({{"id", "c"}, {"wordTarget", Json::parse("1e3")}, {"scenes", Json::array()}}),
       "invalid type: floating point `1000.0`, expected i64"},
      {with_chapter({{"id", "c"}, {"dropCap", Json::parse("9223372036854775808")}, {"scenes", Json::array()}}),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {with_chapter({{"id", "c"}, {"dropCap", nullptr}, {"scenes", Json::array()}}),
       "invalid type: null, expected i64"},
      {with_chapter({{"id", "c"}, {"scenes", {{{"id", "s"}, {"title", nullptr}, {"paragraphs", Json::array()}}}}}),
       "invalid type: null, expected a string"},
      {with_paragraph({{"id", "p"}}), "missing field `text`"},
      {with_paragraph({{"id", "p"}, {"text", "x"}, {"parents", nullptr}}), "invalid type: null, expected a sequence"},
      {with_paragraph({{"id", "p"}, {"text", "x"}, {"parents", {"a", 1}}}), "invalid type: integer `1`, expected a string"},
      {with_paragraph({{"id", 5}, {"text", "x"}}), "invalid type: integer `5`, expected a string"},
      {with_paragraph("p"), "invalid type: string \"p\", expected struct Paragraph"},
      {with_paragraph({{"id", "p"}, {"text", "x"}, {"pending", true}, {"colour", "red"}}), ""},
  };
  for (const auto& c : cases) {
    auto book = book::read_book(c.book);
    if (c.fault.empty()) {
      // Googletest evaluates the streamed message only when the expectation fails, so error() is
      // not called on a book that was accepted.
      EXPECT_TRUE(book) << c.book << ": " << book.error().text();
    } else {
      // ASSERT, because the next line reads the error, which exists only if the read failed.
      ASSERT_FALSE(book) << c.book;
      EXPECT_EQ(book.error().text(), c.fault) << c.book;
    }
  }
}

// The input gives its keys in scrambled order and leaves out titles and one parents list. The dump
// must have the fixed order, empty strings for the titles and [] for the parents. The negative
// wordTarget of -5 passes through unchanged.
TEST(BookRecords, WritingFixesKeyOrderAndOmitsAbsentMarks) {
  Json in = {{"title", "Book"},
             {"id", "b"},
             {"chapters",
              {{{"scenes",
                 {{{"paragraphs",
                    {{{"text", "a"}, {"id", "p1"}, {"marks", nullptr}},
                     {{"id", "p2"}, {"text", "b"}, {"parents", {"p1"}}, {"marks", {{{"type", "em"}, {"to", 1}, {"from", 0}}}}}}},
                   {"id", "s"}}}},
                {"wordTarget", -5},
                {"dropCap", 7},
                {"id", "c"}}}}};
  auto book = book::read_book(in);
  ASSERT_TRUE(book);
  EXPECT_EQ(book->chapters[0].title, "");
  EXPECT_EQ(book->chapters[0].scenes[0].title, "");
  // Null marks count as absent, unlike a null title, parents or dropCap, which read_book refuses.
  // The dump below therefore has no marks key for p1.
  EXPECT_FALSE(book->chapters[0].scenes[0].paragraphs[0].marks);
  EXPECT_EQ(book::book_json(*book).dump(),
            R"({"id":"b","title":"Book","chapters":[{"id":"c","title":"","dropCap":7,"wordTarget":-5,"scenes":[)"
            R"({"id":"s","title":"","paragraphs":[{"id":"p1","text":"a","parents":[]},)"
            R"({"id":"p2","text":"b","parents":["p1"],"marks":[{"from":0,"to":1,"type":"em"}]}]}]}]})");
  // marks_text must give the same key order, from, to, type, that book_json gives inside a
  // paragraph, though the input had type first.
  EXPECT_EQ(book::marks_text(book->chapters[0].scenes[0].paragraphs[1].marks), R"([{"from":0,"to":1,"type":"em"}])");
}

// A database with the outline tables only, loose enough to hold what a
// damaged or older file may hold.
db::Connection loose_book(const std::string& path, bool word_target = true) {
  auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Googletest's ASSERT macros need a function returning void, so this helper uses EXPECT.
  EXPECT_TRUE(db);
  // No column is NOT NULL and no foreign key joins the tables, so tests can store null titles or
  // scenes of a chapter that does not exist. With word_target false, chapters has four columns,
  // and an INSERT without a column list must give four values.
  EXPECT_TRUE(db->exec(std::string("CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT);"
                                   "CREATE TABLE chapters (id TEXT PRIMARY KEY, title TEXT, position INTEGER, drop_cap INTEGER") +
                       (word_target ? ", word_target INTEGER" : "") +
                       ");"
                       "CREATE TABLE scenes (id TEXT PRIMARY KEY, chapter_id TEXT, position INTEGER, title TEXT);"
                       "CREATE TABLE paragraphs (id TEXT PRIMARY KEY, scene_id TEXT, position INTEGER, text TEXT, "
                       "parents TEXT, marks TEXT);"));
  return std::move(db).value();
}

// The rows go in out of order: c1 has position 0 but is inserted after c2, and c2 must come before
// c3, which shares its position 1. A paragraph is passed over both when its scene does not exist
// (stray) and when its scene exists but the chapter does not (orphan).
TEST(LoadBook, ReadsInOrderAndPassesOverOrphans) {
  TempDir dir;
  auto db = loose_book(dir.file("a.quirel"));
  ASSERT_TRUE(db.exec(
      "INSERT INTO meta VALUES ('book_id', 'b1'), ('title', '');"
      "INSERT INTO chapters VALUES ('c2', 'Second', 1, 7, 0), ('c1', 'First', 0, 0, 500), ('c3', 'Tie', 1, 0, 0);"
      "INSERT INTO scenes VALUES ('s1', 'c1', 0, ''), ('s2', 'c2', 0, 'Named'), ('lost', 'nowhere', 0, '');"
      "INSERT INTO paragraphs VALUES ('p2', 's1', 1, 'two', '[\"p1\"]', NULL),"
      " ('p1', 's1', 0, 'one', 'not json', '[{\"type\":\"em\",\"from\":0,\"to\":1}]'),"
      " ('p3', 's2', 0, 'three', '[1]', 'not json'), ('p4', 's2', 1, 'four', '[] x', '[]'),"
      " ('orphan', 'lost', 0, 'x', '[]', NULL), ('stray', 'none', 0, 'y', '[]', NULL);"));
  auto book = book::load_book(db);
  ASSERT_TRUE(book) << book.error().text();
  // Unreadable JSON in a column does not fail the load. The parents texts 'not json', '[1]' and
  // '[] x' each become []. For marks, NULL and 'not json' leave the key out, while '[]' is kept as
  // an empty list. The stored empty title also stays empty.
  EXPECT_EQ(book::book_json(*book).dump(),
            R"({"id":"b1","title":"","chapters":[)"
            R"({"id":"c1","title":"First","dropCap":0,"wordTarget":500,"scenes":[{"id":"s1","title":"","paragraphs":[)"
            R"({"id":"p1","text":"one","parents":[],"marks":[{"from":0,"to":1,"type":"em"}]},)"
            R"({"id":"p2","text":"two","parents":["p1"]}]}]},)"
            R"({"id":"c2","title":"Second","dropCap":7,"wordTarget":0,"scenes":[{"id":"s2","title":"Named","paragraphs":[)"
            R"({"id":"p3","text":"three","parents":[]},{"id":"p4","text":"four","parents":[],"marks":[]}]}]},)"
            R"({"id":"c3","title":"Tie","dropCap":0,"wordTarget":0,"scenes":[]}]})");
}

// A missing title row gives "Untitled", a missing book_id row gives an empty id, and a chapters
// table without word_target gives 0 while drop_cap is still read from its own column.
TEST(LoadBook, MissingMetaAndOlderColumnsAreNoFailure) {
  TempDir dir;
  auto db = loose_book(dir.file("a.quirel"), false);
  ASSERT_TRUE(db.exec("INSERT INTO chapters VALUES ('c1', 'One', 0, 3);"));
  auto book = book::load_book(db);
  ASSERT_TRUE(book) << book.error().text();
  EXPECT_EQ(book->id, "");
  EXPECT_EQ(book->title, "Untitled");
  EXPECT_EQ(book->chapters.at(0).word_target, 0);
  EXPECT_EQ(book->chapters.at(0).drop_cap, 3);
}

// The index in each message counts the columns of the loader's query, not of the table: drop_cap
// is column 3 of chapters but is reported at index 2. SQLite's column types are only affinities,
// so 'two' stays text in an INTEGER column and X'00' stays a blob in a TEXT one.
TEST(LoadBook, AColumnOfTheWrongTypeFailsTheWholeLoad) {
  TempDir dir;
  struct Case {
    const char* rows;
    const char* error;
  } cases[] = {
      {"INSERT INTO chapters VALUES ('c1', NULL, 0, 0, 0);", "Invalid column type Null at index: 1, name: title"},
      {"INSERT INTO chapters VALUES ('c1', 't', 0, 'two', 0);", "Invalid column type Text at index: 2, name: drop_cap"},
      {"INSERT INTO chapters VALUES ('c1', 't', 0, 0, 0); INSERT INTO scenes VALUES ('s', 'c1', 0, X'00');",
       "Invalid column type Blob at index: 2, name: title"},
      {"INSERT INTO chapters VALUES ('c1', 't', 0, 0, 0); INSERT INTO scenes VALUES ('s', 'c1', 0, '');"
       "INSERT INTO paragraphs VALUES ('p', 's', 0, NULL, '[]', NULL);",
       "Invalid column type Null at index: 2, name: text"},
  };
  // Each row needs a new file, since loose_book's CREATE TABLE would fail where the tables already
  // exist.
  int n = 0;
  for (const auto& c : cases) {
    auto db = loose_book(dir.file("bad" + std::to_string(n++) + ".quirel"));
    ASSERT_TRUE(db.exec(c.rows));
    auto book = book::load_book(db);
    ASSERT_FALSE(book) << c.rows;
    EXPECT_EQ(book.error().text(), c.error);
  }
}

// A real book file holding a known outline, for the write path.
struct WrittenBook {
  // Member order matters: path is initialized from dir, and members are destroyed in reverse, so
  // the connection goes before the directory its file is in.
  TempDir dir;
  std::string path = dir.file("w.quirel");
  db::Connection db;
  // Matches what the file holds once the constructor is done; tests change it and write it again.
  book::Book outline;

  WrittenBook() {
    auto made = db::create_book(path, "book", "Title");
    EXPECT_TRUE(made) << made.error().text();
    db = std::move(made).value();
    // c1 holds s1 (p1, p2) and s2 (p3), and c2 holds s3 (p4). The tests index into this layout and
    // expect these ids.
    outline = book::read_book(Json{
        {"id", "book"},
        {"title", "Title"},
        {"chapters",
         {{{"id", "c1"},
           {"scenes",
            {{{"id", "s1"}, {"paragraphs", {{{"id", "p1"}, {"text", "a"}}, {{"id", "p2"}, {"text", "b"}}}}},
             {{"id", "s2"}, {"paragraphs", {{{"id", "p3"}, {"text", "c"}}}}}}}},
          {{"id", "c2"}, {"scenes", {{{"id", "s3"}, {"paragraphs", {{{"id", "p4"}, {"text", "d"}}}}}}}}}}})
                  .value();
    EXPECT_TRUE(book::write_outline(db, outline));
  }

  // Joins a query's result into one string, with commas between columns and a semicolon after each
  // row, such as "p1,s1,0;p2,s1,1;". No rows gives "", whereas one row with an empty value gives
  // ";".
  std::string rows(const std::string& sql) {
    std::string out;
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    while (stmt->step().value()) {
      for (int i = 0; i < stmt->column_count(); ++i) out.append(i ? "," : "").append(stmt->text(i));
      out += ";";
    }
    return out;
  }
};

TEST(WriteOutline, WritesOnlyWhatChanged) {
  WrittenBook w;
  // total_changes counts rows touched by INSERT, UPDATE and DELETE since the connection opened. An
  // UPDATE that sets the same values counts too, so an equal total shows that no row was
  // rewritten.
  auto before = w.db.total_changes();
  ASSERT_TRUE(book::write_outline(w.db, w.outline));
  EXPECT_EQ(w.db.total_changes(), before);

  // p3 moves to the end of s1: its row and nothing else changes.
  auto& s1 = w.outline.chapters[0].scenes[0];
  auto& s2 = w.outline.chapters[0].scenes[1];
  // The copy must come before the clear, which destroys the paragraph it is taken from. As the
  // third paragraph of s1, p3 gets position 2.
  s1.paragraphs.push_back(s2.paragraphs[0]);
  s2.paragraphs.clear();
  before = w.db.total_changes();
  ASSERT_TRUE(book::write_outline(w.db, w.outline));
  // A single change means the row was updated in place; a DELETE followed by an INSERT would count
  // as two.
  EXPECT_EQ(w.db.total_changes() - before, 1);
  EXPECT_EQ(w.rows("SELECT id, scene_id, position FROM paragraphs ORDER BY id"), "p1,s1,0;p2,s1,1;p3,s1,2;p4,s3,0;");
}

// Dropping c2 from the outline must also remove its scene s3 and paragraph p4, while the log entry
// naming p4 outlives the paragraph.
TEST(WriteOutline, DeletesWhatTheOutlineNoLongerHoldsAndKeepsTheLog) {
  WrittenBook w;
  ASSERT_TRUE(book::append(w.db, Json::parse(R"([{"seq":1,"at":"t","kind":"paragraph.created","id":"p4"}])")));
  w.outline.chapters.pop_back();
  w.outline.title = "Shorter";
  ASSERT_TRUE(book::write_outline(w.db, w.outline));
  EXPECT_EQ(w.rows("SELECT id FROM chapters"), "c1;");
  EXPECT_EQ(w.rows("SELECT id FROM scenes ORDER BY id"), "s1;s2;");
  EXPECT_EQ(w.rows("SELECT id FROM paragraphs ORDER BY id"), "p1;p2;p3;");
  EXPECT_EQ(w.rows("SELECT paragraph_id FROM log"), "p4;");
  EXPECT_EQ(w.rows("SELECT v FROM meta WHERE k = 'title'"), "Shorter;");

  // Without a title row none is made.
  ASSERT_TRUE(w.db.exec("DELETE FROM meta WHERE k = 'title'"));
  w.outline.title = "Again";
  ASSERT_TRUE(book::write_outline(w.db, w.outline));
  // An empty string means no row at all, so write_outline updates an existing title row but does
  // not insert one.
  EXPECT_EQ(w.rows("SELECT v FROM meta WHERE k = 'title'"), "");
}

// The new paragraph is the last one of the last remaining scene. The same write also changes the
// book title, a chapter title and p1's text and drops c2, so there is other work to undo.
TEST(WriteOutline, AFailureOnTheLastParagraphLeavesTheFileAsItWas) {
  WrittenBook w;
  // The WHEN clause limits the refusal to the id 'last', leaving writes to the other paragraphs
  // unaffected.
  ASSERT_TRUE(w.db.exec("CREATE TRIGGER refuse BEFORE INSERT ON paragraphs WHEN NEW.id = 'last' "
                        "BEGIN SELECT RAISE(ABORT, 'refused here'); END"));
  std::string before = w.rows("SELECT id, scene_id, position, text FROM paragraphs ORDER BY id") +
                       w.rows("SELECT id, position FROM chapters ORDER BY id") + w.rows("SELECT v FROM meta WHERE k = 'title'");
  w.outline.title = "Changed";
  w.outline.chapters[0].title = "Renamed";
  w.outline.chapters[0].scenes[0].paragraphs[0].text = "changed";
  w.outline.chapters.pop_back();
  book::Paragraph last;
  last.id = "last";
  last.text = "x";
  w.outline.chapters[0].scenes[1].paragraphs.push_back(last);
  auto result = book::write_outline(w.db, w.outline);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "refused here");
  // RAISE(ABORT) undoes only the statement that fired it and leaves the transaction open, so
  // write_outline itself has to roll back before returning the error.
  EXPECT_FALSE(w.db.in_transaction());
  // Runs the same queries in the same order as the snapshot above, so the two strings can be
  // compared directly.
  EXPECT_EQ(w.rows("SELECT id, scene_id, position, text FROM paragraphs ORDER BY id") +
                w.rows("SELECT id, position FROM chapters ORDER BY id") + w.rows("SELECT v FROM meta WHERE k = 'title'"),
            before);
}

}  // namespace
}  // namespace quirel
