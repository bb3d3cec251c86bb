/*
 * Checks what decides whether a file may be opened: its catalogue is held against a list of
 * allowed tables and rules, and a refusal names the first finding. The cases build files from SQL,
 * plain text or damaged books, then look at the connection or error that comes back. An admitted
 * file gives an open connection, which later cases query for its settings and contents. The last
 * case takes sql_tokens alone, which reduces SQL to upper-cased words and signs without comments
 * or quoted parts.
 */
#include "db/safety_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "db/book_file.h"
#include "support/db_fixture.h"
#include "support/harness.h"

namespace quirel::db {
namespace {

using quirel::testing::build_file;
using quirel::testing::column_of;
using quirel::testing::TempDir;

// Spells the fixed wording once, so the cases below give only the finding. The default kind suits
// check_book_file_kind, which takes no word of its own.
std::string refusal(const std::string& finding, const std::string& kind = "Quirel") {
  return "Not opened \u2014 this file holds " + finding + ", which no " + kind + " file has.";
}

// An allowed table put ahead of the object under test, so that object alone can cause the refusal.
const std::string kLog = "CREATE TABLE log (seq INTEGER PRIMARY KEY, kind TEXT NOT NULL);";

struct Case {
  const char* what;
  std::string sql;
  std::string refused;  // empty: admitted
};

TEST(CheckFileKind, CatalogueRules) {
  // A name off the list is reported before what the table contains, so the fts5 table notes is
  // refused by name and meta for computing values. fts5 adds tables of its own behind meta, yet
  // the text must name meta. A default of -1 passes while (1 + 1) does not, and CHECK counts in
  // any case of letters but not inside quotes or comments.
  const Case cases[] = {
      {"trigger", kLog + "CREATE TRIGGER t1 AFTER INSERT ON log BEGIN SELECT 1; END;",
       refusal("a trigger called \u201Ct1\u201D")},
      {"view", kLog + "CREATE VIEW v AS SELECT seq FROM log;", refusal("a view called \u201Cv\u201D")},
      {"table off the list", kLog + "CREATE TABLE notes (x TEXT);", refusal("a table called \u201Cnotes\u201D")},
      {"names compare by case", "CREATE TABLE Meta (k TEXT, v TEXT);", refusal("a table called \u201CMeta\u201D")},
      {"check constraint", "CREATE TABLE chapters (id TEXT, position INTEGER CHECK (position >= 0));",
       refusal("a table \u201Cchapters\u201D that computes its own values")},
      {"default as an expression", "CREATE TABLE chapters (id TEXT, position INTEGER DEFAULT (1 + 1));",
       refusal("a table \u201Cchapters\u201D that computes its own values")},
      {"generated column", "CREATE TABLE chapters (id TEXT, n INTEGER GENERATED ALWAYS AS (1) VIRTUAL);",
       refusal("a table \u201Cchapters\u201D that computes its own values")},
      {"full-text table on the list", "CREATE VIRTUAL TABLE meta USING fts5(k, v);",
       refusal("a table \u201Cmeta\u201D that computes its own values")},
      {"full-text table off the list", "CREATE VIRTUAL TABLE notes USING fts5(x);",
       refusal("a table called \u201Cnotes\u201D")},
      {"plain defaults", "CREATE TABLE chapters (id TEXT DEFAULT 'x', a INTEGER DEFAULT 0, b INTEGER DEFAULT -1);", ""},
      {"quoted and bracketed words vanish",
       "CREATE TABLE chapters (\"as\" TEXT DEFAULT 'check (x)', [using] INTEGER, `virtual` TEXT);", ""},
      {"comments vanish, quotes and all",
       "CREATE TABLE meta (\n k TEXT PRIMARY KEY, -- such as 'title', the writer's \"label\"\n"
       " v TEXT /* kept as text; CHECK (v) */ NOT NULL\n);",
       ""},
      {"words are upper-cased before matching", "CREATE TABLE chapters (id TEXT, n INTEGER cHeCk (n > 0));",
       refusal("a table \u201Cchapters\u201D that computes its own values")},
      {"engine's own table", "CREATE TABLE chapters (id INTEGER PRIMARY KEY AUTOINCREMENT);", ""},
      {"index over plain columns", kLog + "CREATE INDEX i ON log (kind COLLATE NOCASE DESC, seq ASC);", ""},
      {"index over a function", kLog + "CREATE INDEX i ON log (lower(kind));",
       refusal("an index \u201Ci\u201D over an expression")},
      {"partial index", kLog + "CREATE INDEX i ON log (kind) WHERE kind IS NOT NULL;",
       refusal("an index \u201Ci\u201D over an expression")},
      {"primary key's own index", "CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT UNIQUE);", ""},
      {"first breaking row decides", kLog + "CREATE VIEW v1 AS SELECT 1; CREATE TABLE notes (x);",
       refusal("a view called \u201Cv1\u201D")},
  };
  // AUTOINCREMENT makes SQLite add sqlite_sequence, and a text primary key or UNIQUE adds an index
  // without SQL of its own. Both kinds must pass, since an ordinary schema brings them in.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets its own folder, because the rows share the file name a.quirel.
    TempDir dir;
    const std::string path = dir.file("a.quirel");
    build_file(path, c.sql);
    auto db = check_book_file_kind(path);
    if (c.refused.empty()) {
      EXPECT_TRUE(db) << db.error().text();
    } else {
      // A wrongly admitted file ends the whole test here, as there would be no error text to
      // compare.
      ASSERT_FALSE(db);
      EXPECT_EQ(db.error().text(), c.refused);
    }
  }
}

TEST(CheckFileKind, KindWordAndTablesComeFromTheCaller) {
  TempDir dir;
  const std::string path = dir.file("world.sagery");
  ASSERT_TRUE(create_book(path, "b1", "A book"));
  // The list leaves out chapters, so a file made by create_book is refused, and the text ends with
  // the caller's word instead of Quirel.
  constexpr std::string_view kWorld[] = {"meta", "entries", "details", "connections", "pictures"};
  auto db = check_file_kind(path, kWorld, "Sagery");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text(), refusal("a table called \u201Cchapters\u201D", "Sagery"));
}

TEST(CheckFileKind, FilesThatAreNotDatabases) {
  TempDir dir;
  const std::string text = dir.file("notes.quirel");
  std::ofstream(text) << "Chapter one.\nIt was a dark and stormy night, and nobody was reading a database.\n";
  auto db = check_book_file_kind(text);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text(), "File is damaged or not a Quirel file. (file is not a database)");

  // A real book whose catalogue page has been overwritten.
  const std::string damaged = dir.file("damaged.quirel");
  ASSERT_TRUE(create_book(damaged, "b1", "A book"));
  {
    // Opening for both reading and writing keeps the rest of the file, where writing alone would
    // empty it. The block closes the stream, so the junk is written out before the next check.
    std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite's file header takes the first 100 bytes. With it left whole the file still passes as
    // a database, and the fault is met only on reading the catalogue, hence the other wording.
    f.seekp(100);
    std::string junk(400, '\x7f');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  db = check_book_file_kind(damaged);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text(), "File is damaged or not a Quirel file. (database disk image is malformed)");
}

TEST(CheckFileKind, OpeningFailuresAreTheEnginesOwn) {
  TempDir dir;
  auto db = check_book_file_kind(dir.file("no-such-folder/a.quirel"));
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text(), "unable to open database file");

  // The length is given because a plain literal would end at the zero byte. That byte is at
  // position 1, counted from zero, and the path is refused instead of being cut to "a".
  db = check_book_file_kind(std::string("a\0b.quirel", 10));
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), Error::Kind::Sqlite);
  EXPECT_EQ(db.error().text(), "nul byte found in provided data at position: 1");
}

TEST(CheckFileKind, MissingPathBecomesAnEmptyDatabase) {
  TempDir dir;
  const std::string path = dir.file("new.quirel");
  // The check creates the file it is asked about, so a caller that must not leave a new one behind
  // has to look first.
  auto db = check_book_file_kind(path);
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(column_of(*db, "SELECT name FROM sqlite_master").empty());
}

TEST(CheckFileKind, NamesAreTakenLiterally) {
  // Neither a "file:" name nor ":memory:" means anything special: each opens
  // the file it spells, relative to the working folder.
  TempDir dir;
  // The working folder belongs to the whole process, so it is put back before the first ASSERT,
  // which could otherwise leave the test with the folder changed.
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto uri = check_book_file_kind("file:book.quirel?mode=memory");
  auto memory = check_book_file_kind(":memory:");
  std::filesystem::current_path(old);
  ASSERT_TRUE(uri) << uri.error().text();
  ASSERT_TRUE(memory) << memory.error().text();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "file:book.quirel?mode=memory"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / ":memory:"));
}

TEST(CheckFileKind, ConnectionIsDefensive) {
  TempDir dir;
  auto db = check_book_file_kind(dir.file("a.quirel"));
  ASSERT_TRUE(db) << db.error().text();
  // Both settings belong to a connection and are not stored in the file, so they are read back
  // from the one that was returned.
  EXPECT_EQ(column_of(*db, "PRAGMA busy_timeout"), std::vector<std::string>{"5000"});
  EXPECT_EQ(column_of(*db, "PRAGMA trusted_schema"), std::vector<std::string>{"0"});
  // writable_schema would normally let the update below through. The refusal shows that SQLite's
  // defensive setting outranks it.
  ASSERT_TRUE(db->exec("CREATE TABLE meta (k TEXT, v TEXT); PRAGMA writable_schema = ON;"));
  auto tamper = db->exec("UPDATE sqlite_master SET sql = 'CREATE TABLE meta (k)' WHERE name = 'meta'");
  ASSERT_FALSE(tamper);
  EXPECT_EQ(tamper.error().text(), "table sqlite_master may not be modified");
}

TEST(SqlTokens, CommentsQuotesAndWords) {
  using V = std::vector<std::string>;
  EXPECT_EQ(sql_tokens("a-b/c--as 'x'\ny/*as*/z"), (V{"A", "-", "B", "/", "C", "Y", "Z"}));
  EXPECT_EQ(sql_tokens("'it''s' \"q\" `r` [s t] u"), (V{"U"}));
  // An unclosed quote or comment swallows the rest of the text without an error.
  EXPECT_EQ(sql_tokens("x 'never closed"), (V{"X"}));
  EXPECT_EQ(sql_tokens("x /* never closed"), (V{"X"}));
  EXPECT_EQ(sql_tokens("ünï_1 stra\u00DFe 42(x,y)"), (V{"\u00DCN\u00CF_1", "STRASSE", "42", "(", "X", ",", "Y", ")"}));
  // Any Unicode white space separates; a no-break space is not part of a word.
  EXPECT_EQ(sql_tokens("a\u00A0as\u3000b"), (V{"A", "AS", "B"}));
  // An arrow is neither white space nor a letter, so it stands as a token by itself, as a bracket
  // does.
  EXPECT_EQ(sql_tokens("a\u2192b"), (V{"A", "\u2192", "B"}));
}

}  // namespace
}  // namespace quirel::db
