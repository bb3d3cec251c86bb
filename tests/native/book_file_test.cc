/*
 * Checks how a book file is created, recognised and opened, using real SQLite files in a temporary
 * directory that each test makes for itself. Files that create_book would not produce are built
 * from raw SQL, then handed to the function under test. Results are read back through the returned
 * connection or from the file itself, so both the stored schema and the settings of the live
 * connection are covered. Refusals are compared by their full text, so rewording a message means
 * changing it here too.
 */
#include "db/book_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "db/safety_check.h"
#include "support/db_fixture.h"
#include "support/harness.h"

namespace quirel::db {
namespace {

using quirel::testing::build_file;
using quirel::testing::column_of;
using quirel::testing::rows_of;
using quirel::testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

// Deliberately has no format row and no tables beyond these two. Each case adds its own meta rows,
// and an accepted file shows that opening supplies the tables left out here.
const char* const kCurrentBook = R"sql(
CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT NOT NULL);
CREATE TABLE chapters (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', position INTEGER NOT NULL,
  drop_cap INTEGER NOT NULL DEFAULT 0, word_target INTEGER NOT NULL DEFAULT 0);
)sql";

TEST(CreateBook, MakesEveryTableIndexAndLabel) {
  TempDir dir;
  const std::string path = dir.file("new.quirel");
  auto db = create_book(path, "book-1", "The Long Road");
  ASSERT_TRUE(db) << db.error().text();

  EXPECT_EQ(
      rows_of(*db, "SELECT k, v FROM meta ORDER BY k"),
      (Rows{{"book_id", "book-1"}, {"format", "quirel-book"}, {"schema_version", "3"}, {"title", "The Long Road"}}));
  EXPECT_EQ(column_of(*db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (Names{"chapters", "log", "meta", "paragraphs", "reading_marks", "scenes"}));
  // SQLite makes its own indexes for primary keys and stores them with a null sql column, so this
  // filter leaves only the indexes the schema names.
  EXPECT_EQ(column_of(*db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
            (Names{"idx_log_kind", "idx_log_paragraph", "idx_paragraphs_scene", "idx_reading_marks_paragraph",
                   "idx_scenes_chapter"}));
  // Column order matters: with paragraph_id and kind fixed, the matching rows come out of the
  // index already sorted by seq.
  EXPECT_EQ(column_of(*db, "SELECT sql FROM sqlite_master WHERE name = 'idx_log_paragraph'"),
            Names{"CREATE INDEX idx_log_paragraph ON log (paragraph_id, kind, seq)"});

  // The vectors are compared in order, so moving a column fails as surely as dropping one. The
  // fifteen reading_marks names are the same count the format test expects after opening a file
  // that lacked that table.
  const std::pair<const char*, Names> columns[] = {
      {"meta", {"k", "v"}},
      {"chapters", {"id", "title", "position", "drop_cap", "word_target"}},
      {"scenes", {"id", "chapter_id", "position", "title"}},
      {"paragraphs", {"id", "scene_id", "position", "text", "parents", "marks"}},
      {"log", {"seq", "at", "kind", "paragraph_id", "entry"}},
      {"reading_marks",
       {"id", "paragraph_id", "note", "who", "pass", "done", "at", "at_seq", "kind", "from_at", "to_at", "quote",
        "text", "before_text", "after_text"}},
  };
  for (const auto& [table, names] : columns) {
    auto found = table_column_names(*db, table);
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(*found, names) << table;
  }
  // These settings are read on the connection create_book returned, because synchronous and
  // foreign_keys belong to a connection and are not stored in the file. A fresh connection would
  // show its own defaults instead.
  EXPECT_EQ(column_of(*db, "PRAGMA journal_mode"), Names{"delete"});
  EXPECT_EQ(column_of(*db, "PRAGMA synchronous"), Names{"3"});
  EXPECT_EQ(column_of(*db, "PRAGMA foreign_keys"), Names{"1"});
}

TEST(CreateBook, NewBookPassesItsOwnOpeningCheck) {
  // The schema's comments hold "as", "such as" and quote characters; the
  // catalogue check must see through them.
  TempDir dir;
  const std::string path = dir.file("new.quirel");
  ASSERT_TRUE(create_book(path, "book-1", "Title"));
  // sqlite_master keeps the text of a CREATE statement with the comments inside it. Finding the
  // awkward words there first proves the opening below really meets them; without this, a reworded
  // schema comment would leave the test passing while checking nothing.
  auto sql = rows_of(path, "SELECT sql FROM sqlite_master WHERE name = 'meta'");
  ASSERT_EQ(sql.size(), 1u);
  EXPECT_NE(sql[0][0].find(" as '"), std::string::npos) << sql[0][0];

  auto db = open_book_file(path);
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_EQ(meta_value(*db, "title"), "Title");
}

TEST(CreateBook, RefusalOfTheCatalogueComesFirst) {
  // create_book is only called where no file exists; one that does exist is
  // still checked before anything is written to it.
  TempDir dir;
  const std::string path = dir.file("a.quirel");
  build_file(path, "CREATE TABLE notes (x TEXT);");
  auto db = create_book(path, "b", "t");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text(),
            "Not opened \u2014 this file holds a table called \u201Cnotes\u201D, which no Quirel file has.");
  // Still one entry, so no book table was added beside the foreign one before the refusal.
  EXPECT_EQ(rows_of(path, "SELECT name FROM sqlite_master"), (Rows{{"notes"}}));
}

TEST(CheckBookFormat, FormatAndVersion) {
  struct Case {
    const char* what;
    std::string sql;
    std::string refused;  // empty: opens
  };
  const std::string book = std::string(kCurrentBook) + "INSERT INTO meta VALUES ('format', 'quirel-book');";
  // Only a version above 3 is refused. Text that is no number, or too large for 64 bits, reads as
  // 0: 99999999999999999999 overflows, becomes 0, and the file opens. The largest value that still
  // fits is refused, and its message shows the number without the plus sign.
  const Case cases[] = {
      {"no meta table", "CREATE TABLE chapters (id TEXT);", "Not a Quirel book."},
      {"no format row", std::string(kCurrentBook) + "INSERT INTO meta VALUES ('title', 'x');", "Not a Quirel book."},
      {"reading copy", std::string(kCurrentBook) + "INSERT INTO meta VALUES ('format', 'quirel-proof');",
       "Not a book \u2014 this file is a reading copy."},
      {"world file",
       "CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT); INSERT INTO meta VALUES ('format', 'sagery-world');",
       "Not a book \u2014 this file is a Sagery world file."},
      {"map", "CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT); INSERT INTO meta VALUES ('format', 'quirmap');",
       "Not a book \u2014 this file is a Quirmap map."},
      {"unknown kind", "CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT); INSERT INTO meta VALUES ('format', 'ledger');",
       "Not a book \u2014 this file is a ledger."},
      {"version 4", book + "INSERT INTO meta VALUES ('schema_version', '4');",
       "Saved by a newer Quirel (format 4). Update Quirel to open it."},
      {"huge version", book + "INSERT INTO meta VALUES ('schema_version', '+9223372036854775807');",
       "Saved by a newer Quirel (format 9223372036854775807). Update Quirel to open it."},
      {"version 3", book + "INSERT INTO meta VALUES ('schema_version', '3');", ""},
      {"no version", book, ""},
      {"version abc", book + "INSERT INTO meta VALUES ('schema_version', 'abc');", ""},
      {"version -1", book + "INSERT INTO meta VALUES ('schema_version', '-1');", ""},
      {"version overflows", book + "INSERT INTO meta VALUES ('schema_version', '99999999999999999999');", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("a.quirel");
    build_file(path, c.sql);
    const std::string before = quirel::testing::file_bytes(path);
    auto db = open_book_file(path);
    if (c.refused.empty()) {
      ASSERT_TRUE(db) << db.error().text();
      // Whatever the row held before, be it missing, abc or -1, an opened book is labelled with
      // the current version.
      EXPECT_EQ(meta_value(*db, "schema_version"), "3");
      EXPECT_EQ(table_column_names(*db, "reading_marks")->size(), 15u);
    } else {
      ASSERT_FALSE(db);
      EXPECT_EQ(db.error().text(), c.refused);
      EXPECT_EQ(quirel::testing::file_bytes(path), before) << "a refused file is not written";
    }
  }
}

TEST(SchemaVersionOf, ReadsSignedDecimalsOnly) {
  // The limits sit side by side: 9223372036854775807 is read as it stands, while one more gives 0.
  // Spaces, a decimal point or a hex prefix make the whole text count as 0, with no leading digits
  // salvaged.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"3", 3},
      {"+7", 7},
      {"-1", -1},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"", 0},
      {"+", 0},
      {" 3", 0},
      {"3 ", 0},
      {"3.0", 0},
      {"0x3", 0},
  };
  TempDir dir;
  auto db = Connection::open(dir.file("a.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(db);
  EXPECT_EQ(schema_version_of(*db), 0) << "no meta table";
  ASSERT_TRUE(db->exec("CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT);"));
  EXPECT_EQ(schema_version_of(*db), 0) << "no row";
  // k is the primary key, so OR REPLACE swaps the single version row on each pass and the reader
  // never sees an earlier case's value.
  for (const auto& [text, n] : cases) {
    auto put = db->prepare("INSERT OR REPLACE INTO meta VALUES ('schema_version', ?1)");
    ASSERT_TRUE(put);
    put->bind(1, text);
    ASSERT_TRUE(put->run());
    EXPECT_EQ(schema_version_of(*db), n) << "\"" << text << "\"";
  }
}

TEST(MetaReaders, NeverFailOnOddFiles) {
  TempDir dir;
  auto db = Connection::open(dir.file("a.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(db);
  EXPECT_EQ(meta_value(*db, "title"), std::nullopt);
  auto none = table_column_names(*db, "chapters");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // v has no declared type here, so 12 stays an integer. In a TEXT column SQLite would turn it
  // into the string '12', and the check for a value that is not text would have nothing to find.
  ASSERT_TRUE(
      db->exec("CREATE TABLE meta (k TEXT PRIMARY KEY, v); INSERT INTO meta VALUES ('title', 'A'), "
               "('n', 12), ('blob', x'00'), ('k''s', 'quoted');"));
  EXPECT_EQ(meta_value(*db, "title"), "A");
  EXPECT_EQ(meta_value(*db, "missing"), std::nullopt);
  EXPECT_EQ(meta_value(*db, "n"), std::nullopt) << "a value that is not text";
  EXPECT_EQ(meta_value(*db, "k's"), "quoted");
  // The name is a bound value: a name that is not a table finds nothing.
  auto odd = table_column_names(*db, "meta); DROP TABLE meta; --");
  ASSERT_TRUE(odd);
  EXPECT_TRUE(odd->empty());
  // Both columns are still there, so the DROP TABLE inside the odd name was never run.
  EXPECT_EQ(table_column_names(*db, "meta").value(), (Names{"k", "v"}));
}

TEST(SetBookPragmas, NeedsARollbackJournal) {
  TempDir dir;
  // A file left in write-ahead logging is switched back.
  const std::string wal = dir.file("wal.quirel");
  // Write-ahead logging is recorded in the file itself, so it is still on when the next connection
  // opens the book.
  build_file(wal, "PRAGMA journal_mode = WAL; CREATE TABLE meta (k TEXT, v TEXT);");
  {
    auto db = check_book_file_kind(wal);
    ASSERT_TRUE(db) << db.error().text();
    ASSERT_TRUE(set_book_pragmas(*db));
    EXPECT_EQ(column_of(*db, "PRAGMA journal_mode"), Names{"delete"});
  }
  EXPECT_FALSE(std::filesystem::exists(wal + "-wal"));

  // A database that answers another mode is refused with that mode's name.
  auto memory = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(memory);
  // An in-memory database cannot use a rollback journal file. SQLite reports no error when asked,
  // it just answers with the mode it kept, so the answer has to be compared and not only the
  // success of the call.
  auto refused = set_book_pragmas(*memory);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Cannot open a book in memory journal mode. Quirel needs a rollback journal.");

  // When the engine answers with an error instead, that error is the result.
  build_file(wal, "PRAGMA journal_mode = WAL;");
  auto busy = check_book_file_kind(wal);
  ASSERT_TRUE(busy);
  // The open transaction is what makes the engine fail: SQLite will not leave write-ahead logging
  // inside one.
  ASSERT_TRUE(busy->exec("BEGIN; SELECT * FROM meta;"));
  auto failed = set_book_pragmas(*busy);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), Error::Kind::Sqlite);
  EXPECT_EQ(failed.error().text(), "cannot change out of wal mode from within a transaction");
}

}  // namespace
}  // namespace quirel::db
