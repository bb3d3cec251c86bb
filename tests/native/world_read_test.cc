// Reading a book's world file through the router: the path rule, the gate,
// the whole answer, and hostile files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "commands/router.h"
#include "support/db_fixture.h"
#include "support/harness.h"
#include "support/world_tables.h"
#include "world/world_file.h"

namespace quirel {
namespace {

using testing::build_file;
using testing::file_bytes;
using testing::Harness;
using testing::TempDir;

// The world "Erde" with the world program's tables.
std::string world_schema(bool lean = false) {
  // Tests append their own statements to this text, so it ends with a semicolon. The `format` row
  // is what marks the file as a world: without it, or with another value, the file is refused.
  // `lean` selects tables with fewer columns.
  return testing::world_tables(lean) +
         "INSERT INTO meta VALUES ('format', 'sagery-world'), ('world_id', 'W1'), ('name', 'Erde');";
}

// Fixture with two separate SQLite files: a book, made and opened through the router, and a world,
// which does not exist until a test builds it at `world`. `connect` writes the world's ID and path
// into the book, and `read` then has the command follow that path. The order of building and
// connecting is free, as long as both are done before the read.
struct WorldRead : ::testing::Test {
  Harness h;
  TempDir dir;
  std::string book = dir.file("b.quirel");
  std::string world = dir.file("Erde.sagery");

  void SetUp() override {
    ASSERT_TRUE(h.call("book_create", {{"path", book}, {"title", "B"}}).ok);
    ASSERT_TRUE(h.call("book_open", {{"path", book}}).ok);
  }
  // Writes the two connection rows straight into the book, so a test can store paths that break
  // the rule. Replacing lets a test connect again with another path, and binding carries quotes
  // and even a NUL byte unchanged.
  void connect(const std::string& path, const std::string& id = "W1") {
    auto guard = h.ctx.open.with_book("main");
    ASSERT_TRUE(guard);
    auto st = guard->db().prepare("INSERT OR REPLACE INTO meta (k, v) VALUES ('world_id', ?1), ('world_path', ?2)");
    ASSERT_TRUE(st);
    st->bind(1, id).bind(2, path);
    ASSERT_TRUE(st->run());
  }
  testing::Outcome read() { return h.call("world_read"); }
  // The read as one string, "ok" or the error text, for tests that care only about which refusal
  // came.
  std::string said() {
    auto out = read();
    return out.ok ? "ok" : out.error;
  }
};

TEST_F(WorldRead, PathRule) {
  // The open book is checked before anything about a world.
  Harness bookless;
  EXPECT_EQ(bookless.call("world_read").error, "No book open.");
  EXPECT_EQ(said(), "Book is not connected to a world.");
  // Both the ID and the path are needed. An empty one counts as missing, with the same answer as a
  // book that was never connected.
  connect(world, "");
  EXPECT_EQ(said(), "Book is not connected to a world.");
  connect("", "W1");
  EXPECT_EQ(said(), "Book is not connected to a world.");
  // The path must start at / before its ending is looked at: "Erde.sagery" has the right ending
  // and still gets the first message. A name is needed before the ending, so "/w/.sagery" fails.
  // The last path is 12 bytes, a NUL and 7 bytes, 20 together: as a string it ends in .sagery, but
  // a C call would see only /w/notes.txt.
  struct Case {
    std::string path, said;
  } cases[] = {
      {"Erde.sagery", "File must be on this computer, named by its whole path from /."},
      {"worlds/Erde.sagery", "File must be on this computer, named by its whole path from /."},
      {"/w/a.txt", "Choose a .sagery file."},
      {"/w/.sagery", "Choose a .sagery file."},
      {"/w/a.sagery.bak", "Choose a .sagery file."},
      {"/w/a", "Choose a .sagery file."},
      {"/w.sagery/", "Choose a .sagery file."},
      {std::string("/w/notes.txt\0.sagery", 20), "Choose a .sagery file."},
  };
  for (const Case& c : cases) {
    connect(c.path);
    EXPECT_EQ(said(), c.said) << c.path;
  }
  // The ending may be in capitals: this path passes the rule and fails only because nothing is
  // there.
  const std::string missing = dir.file("Gone.SAGERY");
  connect(missing);
  EXPECT_EQ(said(), missing + " not found.");
  // SQLite can create a missing file when it opens one; the read must not leave an empty world
  // behind.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(WorldRead, AFullWorldIsAnsweredExactly) {
  // Rows go in out of order and with gaps on purpose. The prefix of a tree key matches in either
  // case, so 'TREE:alpha' counts, while trees that are a list or not JSON are left out. Detail d0
  // belongs to an entry that is not in the file and is answered all the same. The sources of d1 to
  // d6 try an object, a short list, a repeated member, a broken text, a list that is too long and
  // a number for a text.
  build_file(world, world_schema() +
                        "INSERT INTO meta VALUES ('tree:zeta', '{\"b\":1,\"a\":{\"d\":[1,{\"z\":0,\"y\":0}],\"c\":2}}'),"
                        " ('TREE:alpha', '{}'), ('tree:arr', '[1]'), ('tree:bad', 'nope'),"
                        " ('same:x', 'y'), ('same:a', 'b');"
                        "INSERT INTO entries VALUES ('e1', 'person', '<b>Ann</b>', 'hero', '[\"Annie\"]', 's', 'body',"
                        " NULL, '[]', 'W1', -5, NULL, '', NULL, NULL, 'day', 'cal', '{\"z\":1,\"a\":[2]}', 0,"
                        " 'c', 'e', NULL, 'star', '#ff0000', '[\"ann\"]');"
                        "INSERT INTO entries VALUES ('e2', 'place', 'Inn', '', '[]', '', '', 'e1', '[\"e1\"]',"
                        " 'W1', 7, 'month', 'greg', 'W1', 9, NULL, NULL, NULL, NULL, 'c', 'e', 'gone', '', '', '[]');"
                        "INSERT INTO details VALUES ('d2', 'e1', 'k', 'v', NULL, 2, NULL, NULL, NULL, NULL,"
                        " '[\"b\", \"T\"]');"
                        "INSERT INTO details VALUES ('d1', 'e1', 'k', 'v', 'e2', 1, 'W1', 3, 'day', '',"
                        " '{\"quote\":\"q\",\"bookId\":\"b\",\"other\":5}');"
                        "INSERT INTO details VALUES ('d0', 'e0', 'k', 'v', NULL, 9, NULL, 1, NULL, NULL, '{}');"
                        "INSERT INTO details VALUES ('d3', 'e1', 'k', 'v', NULL, 3, NULL, NULL, NULL, NULL,"
                        " '{\"bookId\":\"a\",\"bookId\":\"b\"}');"
                        "INSERT INTO details VALUES ('d4', 'e1', 'k', 'v', NULL, 4, NULL, NULL, NULL, NULL, 'nope');"
                        "INSERT INTO details VALUES ('d5', 'e1', 'k', 'v', NULL, 5, NULL, NULL, NULL, NULL,"
                        " '[\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\"]');"
                        "INSERT INTO details VALUES ('d6', 'e1', 'k', 'v', NULL, 6, NULL, NULL, NULL, NULL,"
                        " '{\"chapter\":3}');"
                        "INSERT INTO connections VALUES ('c2', 'e1', 'e2', 'at', 'has', 1, NULL, NULL, NULL, NULL,"
                        " 'W1', 4, NULL, NULL, 'r', 's');"
                        "INSERT INTO connections VALUES ('c1', 'e2', 'e1', 'x', 'y', 0, 'W1', 1, 'year', 'g',"
                        " NULL, NULL, NULL, NULL, '', '');");
  connect(world);
  auto out = read();
  ASSERT_TRUE(out.ok) << out.error;
  // What the source '{}' becomes: an object with its six members empty. Members that are not
  // known, such as "other" in d1, are dropped. A list fills the members in this order, so ["b",
  // "T"] gives bookId "b" and bookTitle "T".
  const std::string empty_source =
      R"({"bookId":"","bookTitle":"","paragraphId":"","sceneId":"","chapter":"","quote":""})";
  // A date needs its world: the end of e1 has a precision and a calendar but is null. A missing
  // precision reads as "year" and an empty calendar as null. Dates and `clockStart` are written as
  // texts, positions as numbers. Details come by entry and then position, so d0 of e0 is ahead of
  // d1 although its position is 9; connections come by position, c1 before c2. Members inside
  // clocks and trees are sorted at each depth. An unusable source becomes null without failing the
  // read.
  std::string expected =
      R"({"id":"W1","name":"Erde","path":")" + world + R"(","entries":[)"
      R"({"id":"e1","type":"person","name":"<b>Ann</b>","kind":"hero","aliases":["Annie"],"summary":"s","body":"body",)"
      R"("homeId":null,"reach":[],"starts":{"world":"W1","at":"-5","precision":"year","calendar":null},"ends":null,)"
      R"("clock":{"a":[2],"z":1},"clockStart":"0","icon":"star","color":"#ff0000","notNames":["ann"],)"
      R"("created":"c","edited":"e","removed":null},)"
      R"({"id":"e2","type":"place","name":"Inn","kind":"","aliases":[],"summary":"","body":"","homeId":"e1",)"
      R"("reach":["e1"],"starts":{"world":"W1","at":"7","precision":"month","calendar":"greg"},)"
      R"("ends":{"world":"W1","at":"9","precision":"year","calendar":null},"clock":null,"clockStart":null,)"
      R"("icon":"","color":"","notNames":[],"created":"c","edited":"e","removed":"gone"}],"details":[)"
      R"({"id":"d0","entryId":"e0","key":"k","value":"v","linkId":null,"position":9,"since":null,"source":)" +
      empty_source + R"(},)"
      R"({"id":"d1","entryId":"e1","key":"k","value":"v","linkId":"e2","position":1,)"
      R"("since":{"world":"W1","at":"3","precision":"day","calendar":null},)"
      R"("source":{"bookId":"b","bookTitle":"","paragraphId":"","sceneId":"","chapter":"","quote":"q"}},)"
      R"({"id":"d2","entryId":"e1","key":"k","value":"v","linkId":null,"position":2,"since":null,)"
      R"("source":{"bookId":"b","bookTitle":"T","paragraphId":"","sceneId":"","chapter":"","quote":""}},)"
      R"({"id":"d3","entryId":"e1","key":"k","value":"v","linkId":null,"position":3,"since":null,"source":null},)"
      R"({"id":"d4","entryId":"e1","key":"k","value":"v","linkId":null,"position":4,"since":null,"source":null},)"
      R"({"id":"d5","entryId":"e1","key":"k","value":"v","linkId":null,"position":5,"since":null,"source":null},)"
      R"({"id":"d6","entryId":"e1","key":"k","value":"v","linkId":null,"position":6,"since":null,"source":null}],)"
      R"("connections":[)"
      R"({"id":"c1","a":"e2","b":"e1","label":"x","back":"y","position":0,)"
      R"("since":{"world":"W1","at":"1","precision":"year","calendar":"g"},"until":null,"rel":"","sub":""},)"
      R"({"id":"c2","a":"e1","b":"e2","label":"at","back":"has","position":1,"since":null,)"
      R"("until":{"world":"W1","at":"4","precision":"year","calendar":null},"rel":"r","sub":"s"}],)"
      R"("trees":{"alpha":{},"zeta":{"a":{"c":2,"d":[1,{"y":0,"z":0}]},"b":1}},"same":{"a":"b","x":"y"}})";
  // Compared as text, so the order of members and rows counts, not only their values.
  EXPECT_EQ(out.value.dump(), expected);

  // As the page takes it in, a row at a time: each row on a line of its own,
  // a line ending in "[" opening each list and one starting with "]" closing it.
  auto text = world::read_world_file(world);
  ASSERT_TRUE(text) << text.error().text();
  std::vector<std::string> lines;
  std::size_t from = 0;
  // Cuts the text at each line break. The piece after the last break has none to end it and is
  // added below the loop.
  for (std::size_t end; (end = text->find('\n', from)) != std::string::npos; from = end + 1) {
    lines.push_back(text->substr(from, end - from));
  }
  lines.push_back(text->substr(from));
  // One line up to the entries, 2 entries, one that opens the details, 7 details, one that opens
  // the connections, 2 connections and one for the rest: 15.
  ASSERT_EQ(lines.size(), 15u) << *text;
  EXPECT_TRUE(lines[0].ends_with(R"("entries":[)")) << lines[0];
  EXPECT_EQ(lines[3], R"(],"details":[)");
  EXPECT_EQ(lines[11], R"(],"connections":[)");
  EXPECT_TRUE(lines[14].starts_with(R"(],"trees":)")) << lines[14];
  // These are the row lines. A comma that separates two rows belongs to the list, so it is cut off
  // before parsing. With exceptions turned off, a line that is not JSON gives a discarded value,
  // which is not an object, and the check fails cleanly.
  for (std::size_t i : {1, 2, 4, 5, 6, 7, 8, 9, 10, 12, 13}) {
    std::string row = lines[i].ends_with(",") ? lines[i].substr(0, lines[i].size() - 1) : lines[i];
    EXPECT_TRUE(Json::parse(row, nullptr, false).is_object()) << lines[i];
  }
}

TEST_F(WorldRead, ALeanWorldFillsEveryMissingColumn) {
  // These tables lack the calendars, the icon, color and not-names of entries, the source of
  // details, and the rel and sub of connections. Removing two meta rows also leaves the world
  // without its ID and name.
  build_file(world, world_schema(true) +
                        "INSERT INTO entries VALUES ('e', 't', 'n', 'k', '[]', '', '', NULL, '[]', 'W', 1, 'day',"
                        " 'W', 2, NULL, NULL, NULL, 'c', 'e', NULL);"
                        "INSERT INTO details VALUES ('d', 'e', 'k', 'v', NULL, 0, 'W', 1, 'day');"
                        "INSERT INTO connections VALUES ('c', 'a', 'b', 'l', 'k', 0, 'W', 1, NULL, 'W', 2, NULL);"
                        "DELETE FROM meta WHERE k IN ('world_id', 'name');");
  connect(world);
  auto out = read();
  ASSERT_TRUE(out.ok) << out.error;
  // Parsed back from the text, so the checks below see what a reader of the JSON would get.
  auto w = Json::parse(out.value.dump());
  // Missing texts become empty, missing lists empty lists, and missing calendars and sources null,
  // so the shape of the answer does not depend on the age of the tables.
  EXPECT_EQ(w["id"], "");
  EXPECT_EQ(w["name"], "");
  EXPECT_EQ(w["entries"][0]["icon"], "");
  EXPECT_EQ(w["entries"][0]["color"], "");
  EXPECT_EQ(w["entries"][0]["notNames"], Json::array());
  EXPECT_EQ(w["entries"][0]["starts"]["calendar"], nullptr);
  // Here the column exists and holds NULL; the default is the same "year" as in a full world.
  EXPECT_EQ(w["entries"][0]["ends"]["precision"], "year");
  EXPECT_EQ(w["details"][0]["source"], nullptr);
  EXPECT_EQ(w["details"][0]["since"]["calendar"], nullptr);
  EXPECT_EQ(w["connections"][0]["rel"], "");
  EXPECT_EQ(w["connections"][0]["sub"], "");
  EXPECT_EQ(w["connections"][0]["until"]["calendar"], nullptr);
  EXPECT_EQ(w["trees"], Json::object());
}

TEST_F(WorldRead, HostileFilesAreRefusedBeforeAnythingIsRead) {
  // Each statement is added to a good world, so it alone decides the outcome. Tables that do not
  // belong, triggers, views and an index over an expression are refused. Version 1 is accepted and
  // 2 is too new, also when written '+2'. Texts that do not read as a number, such as ' 2', 'abc'
  // or one too long for an integer, do not stop the file from opening.
  struct Case {
    std::string sql;
    std::string said;  // empty: accepted
  } cases[] = {
      {"CREATE TABLE extra (x);", "Not opened \u2014 this file holds"},
      {"CREATE TRIGGER t AFTER INSERT ON meta BEGIN SELECT 1; END;", "Not opened \u2014 this file holds"},
      {"CREATE VIEW v AS SELECT 1;", "Not opened \u2014 this file holds"},
      {"CREATE INDEX i ON meta (lower(k));", "Not opened \u2014 this file holds"},
      {"UPDATE meta SET v = 'quirel-book' WHERE k = 'format';", "Not a Sagery file \u2014 this file is a quirel-book."},
      {"DELETE FROM meta WHERE k = 'format';", "Not a Sagery file."},
      {"INSERT INTO meta VALUES ('schema_version', '2');", "Saved by a newer Sagery. Update Sagery to open it."},
      {"INSERT INTO meta VALUES ('schema_version', '+2');", "Saved by a newer Sagery. Update Sagery to open it."},
      {"INSERT INTO meta VALUES ('schema_version', '1');", ""},
      {"INSERT INTO meta VALUES ('schema_version', 'abc');", ""},
      {"INSERT INTO meta VALUES ('schema_version', '-3');", ""},
      {"INSERT INTO meta VALUES ('schema_version', ' 2');", ""},
      {"INSERT INTO meta VALUES ('schema_version', '');", ""},
      {"INSERT INTO meta VALUES ('schema_version', '99999999999999999999');", ""},
  };
  connect(world);
  for (const Case& c : cases) {
    // `build_file` adds to a file that is already there, so each case has to start without one.
    std::filesystem::remove(world);
    build_file(world, world_schema() + c.sql);
    std::string got = said();
    if (c.said.empty()) {
      EXPECT_EQ(got, "ok") << c.sql;
    } else {
      // Only the beginning is compared, because some messages go on to say what was found.
      EXPECT_EQ(got.substr(0, c.said.size()), c.said) << c.sql;
    }
  }
  std::filesystem::remove(world);
  // A database without a `meta` table gets the same answer as one whose format row is gone.
  build_file(world, "CREATE TABLE entries (id TEXT);");
  EXPECT_EQ(said(), "Not a Sagery file.");
  std::filesystem::remove(world);
  std::ofstream(world) << "just some text, not a database at all, long enough to have a header.............";
  // The first 38 characters are the fixed part of the message; the reason after them is left open.
  EXPECT_EQ(said().substr(0, 38), "File is damaged or not a Sagery file. ");
  std::filesystem::remove(world);
  // A named pipe instead of a file. Opening one for reading can wait for a writer that never
  // comes, so the kind of file has to be looked at first; otherwise this test could hang instead
  // of failing.
  ASSERT_EQ(::mkfifo(world.c_str(), 0600), 0);
  EXPECT_EQ(said(), "File is damaged or not a Sagery file. (not a file)");
}

TEST_F(WorldRead, BadColumnsFailTheWholeRead) {
  // A whole row in which only the name, the aliases and the clock vary. They are pasted in as SQL,
  // so a case can give a NULL or a number as well as a quoted text.
  auto entry = [](const std::string& name, const std::string& aliases, const std::string& clock) {
    return "INSERT INTO entries VALUES ('e', 't', " + name + ", 'k', " + aliases +
           ", '', '', NULL, '[]', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, " + clock +
           ", NULL, 'c', 'e', NULL, '', '', '[]');";
  };
  const std::string cases[] = {
      entry("'n'", "'Ann'", "NULL"),    // aliases not a list
      entry("'n'", "'[1]'", "NULL"),    // a list holding a number
      entry("NULL", "'[]'", "NULL"),    // a NULL name
      entry("5", "'[]'", "NULL"),       // an INTEGER name
      entry("'n'", "'[]'", "'{nope'"),  // a clock that is not JSON
  };
  connect(world);
  for (const std::string& row : cases) {
    std::filesystem::remove(world);
    // Untyped name column: TEXT affinity would turn 5 into '5'.
    std::string schema = world_schema();
    // Replaces the 9 characters of "name TEXT" by "name". The search includes ", kind" so that it
    // finds the column of `entries`. If the table's text changes, `find` fails and `replace`
    // throws, so the test cannot pass by accident with a typed column.
    schema.replace(schema.find("name TEXT, kind"), 9, "name");
    build_file(world, schema + row);
    auto out = read();
    EXPECT_FALSE(out.ok) << row;
    // No part of the answer comes with the error, not even the ID and name of the world.
    EXPECT_TRUE(out.value.is_null());
  }
}

TEST_F(WorldRead, DeepJsonLargeBodiesAndWalFilesAreReadSafely) {
  // 100000 lists inside each other: valid brackets, but a parser that calls itself for each level
  // could run out of stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string body(8u << 20, 'x');
  // The journal mode is kept in the file, so later connections use a write-ahead log too.
  build_file(world, world_schema() + "PRAGMA journal_mode = WAL;");
  {
    // The block closes this connection before the file's bytes are taken below. Closing the last
    // connection moves the log into the main file; otherwise `before` could miss the rows just
    // written.
    auto db = db::Connection::open(world, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db);
    auto st = db->prepare("INSERT INTO meta VALUES ('tree:deep', ?1), ('tree:ok', '{\"a\":1}')");
    st->bind(1, "{\"a\":" + deep + "}");
    ASSERT_TRUE(st->run());
    auto e = db->prepare("INSERT INTO entries VALUES ('e', 't', 'n', 'k', '[]', '', ?1, NULL, '[]', NULL, NULL, NULL,"
                         " NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'c', 'e', NULL, '', '', '[]')");
    e->bind(1, body);
    ASSERT_TRUE(e->run());
    auto d = db->prepare("INSERT INTO details VALUES ('d', 'e', 'k', 'v', NULL, 0, NULL, NULL, NULL, NULL, ?1)");
    d->bind(1, deep);
    ASSERT_TRUE(d->run());
  }
  connect(world);
  const std::string before = file_bytes(world);
  auto out = read();
  ASSERT_TRUE(out.ok) << out.error;
  // A tree nested too deeply is left out like any other unusable tree, and the one beside it still
  // comes through. The detail's source becomes null by the same rule.
  EXPECT_EQ(out.value["trees"].dump(), R"({"ok":{"a":1}})");
  EXPECT_EQ(out.value["details"][0]["source"], nullptr);
  EXPECT_EQ(out.value["entries"][0]["body"].get<std::string>().size(), body.size());
  // Reading must not change a byte of the world, even in write-ahead mode, where a connection may
  // write to the files beside it.
  EXPECT_EQ(file_bytes(world), before);
  // A side file may be missing, which sets `ec`, or be there and empty. Anything in it would mean
  // that the read had left work behind.
  for (const char* side : {"-journal", "-wal"}) {
    std::error_code ec;
    auto size = std::filesystem::file_size(world + side, ec);
    EXPECT_TRUE(ec || size == 0) << side;
  }

  // A clock nested past the limit is not JSON: the read fails, the program goes on.
  auto db = db::Connection::open(world, SQLITE_OPEN_READWRITE);
  // The same deep text that was passed over as a tree or a source now sits in a clock, where JSON
  // is required. The connection stays open during the read that follows.
  auto st = db->prepare("UPDATE entries SET clock = ?1");
  st->bind(1, deep);
  ASSERT_TRUE(st->run());
  auto failed = read();
  EXPECT_FALSE(failed.ok);
  // The message has to name the column, so the bad value can be found.
  EXPECT_NE(failed.error.find("clock"), std::string::npos) << failed.error;
}

// Rows whose text is many times what they take in the file outgrow the room
// made ahead for them: the answer is still whole and in order.
TEST_F(WorldRead, AWorldWhoseTextOutgrowsItsRoomIsWhole) {
  // Entries with almost no text of their own: in the answer each still carries the names of all
  // its members, which is far more than the row takes in the file. One detail follows, to show
  // that the next list starts properly after the long one.
  build_file(world, world_schema() +
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000)"
                        " INSERT INTO entries SELECT 'e' || i, 't', '', '', '[]', '', '', NULL, '[]', NULL, NULL,"
                        " NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, '', '', NULL, '', '', '[]' FROM n;"
                        "INSERT INTO details VALUES ('d', 'e1', 'k', 'v', NULL, 0, NULL, NULL, NULL, NULL, NULL);");
  connect(world);
  auto out = read();
  ASSERT_TRUE(out.ok) << out.error;
  const auto& entries = out.value["entries"];
  ASSERT_EQ(entries.size(), 30000u);
  // The IDs count up as numbers, e9 and then e10, so the rows must come as they were stored and
  // not sorted as text. ASSERT stops at the first wrong row instead of reporting thousands.
  for (std::size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(entries[i]["id"], "e" + std::to_string(i + 1)) << i;
  EXPECT_EQ(out.value["details"][0]["id"], "d");
  EXPECT_EQ(out.value["same"], OrderedJson::object());

  // A file that is mostly pictures, never read: its tables are measured instead.
  std::filesystem::remove(world);
  build_file(world, world_schema() +
                        "INSERT INTO pictures VALUES (zeroblob(40000000));"
                        "INSERT INTO entries VALUES ('e', 't', 'n', 'k', '[]', '', '', NULL, '[]', NULL,"
                        " NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'c', 'e', NULL, '', '', '[]');");
  auto small = read();
  ASSERT_TRUE(small.ok) << small.error;
  EXPECT_EQ(small.value["entries"].size(), 1u);
  EXPECT_EQ(small.value["entries"][0]["name"], "n");
}

// A read of a file that passed its checks before skips them only while the
// file is unchanged: any change is checked and read afresh.
TEST_F(WorldRead, AChangedWorldIsCheckedAndReadAfresh) {
  // Names its columns because the two kinds of table differ: the lean one has no icon, color or
  // not-names, and an insert that mentioned them would fail.
  auto entry = [](const std::string& id, bool lean = false) {
    return "INSERT INTO entries (id, type, name, kind, aliases, summary, body, reach, created, edited" +
           std::string(lean ? "" : ", icon, color, not_names") + ") VALUES ('" + id +
           "', 't', 'n', '', '[]', '', '', '[]', 'c', 'e'" + (lean ? "" : ", '', '', '[]'") + ");";
  };
  // Changes the content of the same file. The SQL is copied into the function, which runs only
  // later, when the argument is gone.
  auto in_place = [&](const std::string& sql) { return [this, sql] { build_file(world, sql); }; };
  // Builds a second file and renames it over the first, so the path stays the same but the file
  // behind it is another one. A check remembered by path alone would miss this.
  auto replaced = [&](const std::string& sql) {
    return [this, sql] {
      const std::string other = dir.file("Other.sagery");
      build_file(other, sql);
      std::filesystem::rename(other, world);
    };
  };
  // What changes, and the entries a read must answer afterwards. The lean world matters as much as
  // the refused ones: what was learned about the columns of the first file must not be used on it.
  struct Case {
    std::string name;
    std::function<void()> change;
    std::vector<std::string> ids;  // empty: refused
  } cases[] = {
      {"a row added", in_place(entry("e2")), {"e1", "e2"}},
      {"a trigger added", in_place("CREATE TRIGGER t AFTER INSERT ON meta BEGIN SELECT 1; END;"), {}},
      {"replaced by an older world", replaced(world_schema(true) + entry("o1", true)), {"o1"}},
      {"replaced by one with a view", replaced(world_schema() + entry("e1") + "CREATE VIEW v AS SELECT 1;"), {}},
      {"replaced by another kind", replaced("CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT);"
                                            "INSERT INTO meta VALUES ('format', 'other');"), {}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(world);
    build_file(world, world_schema() + entry("e1"));
    connect(world);
    // The first read has to check the file, and the second is the one that may skip the checks.
    // Only after both can the change below show whether something old is still used.
    for (int twice = 0; twice < 2; ++twice) {
      auto before = read();
      ASSERT_TRUE(before.ok) << c.name << ": " << before.error;
      EXPECT_EQ(before.value["entries"].size(), 1u) << c.name;
    }
    c.change();
    auto after = read();
    // No expected IDs means that the read must be refused, even though the two reads before it
    // succeeded.
    EXPECT_EQ(after.ok, !c.ids.empty()) << c.name << ": " << after.error;
    std::vector<std::string> ids;
    if (after.ok) {
      for (const auto& e : after.value["entries"]) ids.push_back(e["id"].get<std::string>());
    }
    EXPECT_EQ(ids, c.ids) << c.name;
  }
}

// The answer is written as text while the rows are read: every kind of
// value, every escape and text that is not UTF-8 against answers fixed here,
// and a row that cannot be read fails the whole read naming its column.
TEST_F(WorldRead, EveryKindOfValueIsWrittenExactly) {
  // Only written into the answer; no file is opened under this name. It holds quotes, a backslash
  // and letters outside ASCII, to show that the path is escaped like any other text.
  const std::string path = "/a \"quoted\" \\ path/\u00c6r\u00f8.sagery";
  // Builds a world, opens it and returns the text that was written, without the router, so no
  // parser comes between the writer and the comparison. The two prefixes tell a file that was not
  // opened from one whose rows failed.
  auto answer = [&](const std::string& sql) {
    std::filesystem::remove(world);
    build_file(world, world_schema() + sql);
    auto db = world::open_world_file(world);
    if (!db) return "not opened: " + db.error().text();
    auto text = world::read_world_text(*db, path);
    if (!text) return "failed: " + text.error().text();
    // Without the line breaks before each row and each list's end: any
    // other would have come from a value written unescaped.
    std::string joined;
    for (std::size_t i = 0; i < text->size(); ++i) {
      // A line break counts as layout only in front of "{" or "]". Others are kept in the result
      // and would spoil the comparison, which is how an unescaped one would show.
      bool layout = (*text)[i] == '\n' && i + 1 < text->size() && ((*text)[i + 1] == '{' || (*text)[i + 1] == ']');
      if (!layout) joined.push_back((*text)[i]);
    }
    return joined;
  };
  // Every control byte, quote, backslash, slash, DEL, and letters of two to four bytes.
  std::string awkward = "'q' || char(34) || 'b' || char(92) || '/'";
  // An SQL expression, not a text: the control characters 1 to 31 are joined by `char(n)` and left
  // to SQLite to make.
  for (int c = 1; c < 32; ++c) awkward += " || char(" + std::to_string(c) + ")";
  awkward += " || char(127) || '\u00e9\u2713\U0001d11e'";
  const std::string A =
      R"("q\"b\\/\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
      R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f)"
      "\x7f"
      "\u00e9\u2713\U0001d11e\"";
  // The path as JSON: quotes and the backslash escaped, the slashes and letters not.
  const std::string P = R"("/a \"quoted\" \\ path/)"
                        "\u00c6r\u00f8.sagery\"";
  // Puts the awkward text into each kind of text column, and the lowest and highest 64-bit numbers
  // into the two dates of e1. The world's name is the bytes 41 FF 42, which are not UTF-8.
  const std::string every_kind =
      "UPDATE meta SET v = CAST(X'41FF42' AS TEXT) WHERE k = 'name';"
      "INSERT INTO meta VALUES ('tree:z', '{\"b\":\"\\u0001\\\"\",\"a\":[1.5,-2,true,null]}'),"
      " ('tree:" +
      std::string("\u00e9") + "', '{}'), ('tree:bad', '[1]'), ('same:x', " + awkward +
      ");"
      "INSERT INTO entries VALUES ('e1', 'person', " +
      awkward + ", " + awkward +
      ", '[\"a\\\"b\", \"\\u0007\", \"\u00e9\"]',"
      " " +
      awkward + ", " + awkward + ", NULL, '[\"e2\"]', 'W1', -9223372036854775808, NULL, ''," + " " + awkward +
      ", 9223372036854775807, 'day', 'cal', '{\"t\":\"\\n\",\"a\":[2]}', -1,"
      " 'c', 'e', " +
      awkward + ", " + awkward +
      ", '#f00', '[]');"
      "INSERT INTO entries VALUES ('e2', 'place', '', '', '[]', '', '', 'e1', '[]', NULL, NULL, NULL, NULL,"
      " NULL, NULL, NULL, NULL, NULL, NULL, 'c', 'e', NULL, '', '', '[\"x\"]');"
      "INSERT INTO details VALUES ('d1', 'e1', " +
      awkward + ", " + awkward + ", 'e2', 1, 'W1', 3, 'day', " + awkward +
      ", '{\"quote\":\"a\\\"\\\\b\",\"bookId\":\"\u00e9\"}');"
      "INSERT INTO details VALUES ('d2', 'e1', 'k', '', NULL, -4, NULL, NULL, NULL, NULL, 'nope');"
      "INSERT INTO details VALUES ('d3', 'e1', 'k', 'v', NULL, 0, NULL, NULL, NULL, NULL, NULL);"
      "INSERT INTO connections VALUES ('c1', 'e1', 'e2', " +
      awkward + ", " + awkward + ", 0, 'W1', 1, 'year', " + awkward + ", 'W1', 2, NULL, NULL, " + awkward + ", " +
      awkward + ");";
  // The bad byte in the world's name is replaced by U+FFFD, whereas one in a row fails the read,
  // as the cases further down show. Details come by position: d2 at -4, d3 at 0, d1 at 1. Trees
  // are sorted by bytes, so "z" comes before the accented letter, and the tree that is a list is
  // left out.
  const std::string expected =
      R"({"id":"W1","name":"A)"
      "\xef\xbf\xbd"
      R"(B","path":)" +
      P +
      R"(,"entries":[)"
      R"({"id":"e1","type":"person","name":)" +
      A + R"(,"kind":)" + A +
      R"(,"aliases":["a\"b","\u0007",")"
      "\u00e9"
      R"("],"summary":)" +
      A + R"(,"body":)" + A +
      R"(,"homeId":null,"reach":["e2"],)"
      R"("starts":{"world":"W1","at":"-9223372036854775808","precision":"year","calendar":null},)"
      R"("ends":{"world":)" +
      A +
      R"(,"at":"9223372036854775807","precision":"day","calendar":"cal"},)"
      R"("clock":{"a":[2],"t":"\n"},"clockStart":"-1","icon":)" +
      A + R"(,"color":"#f00","notNames":[],"created":"c","edited":"e","removed":)" + A +
      R"(},)"
      R"({"id":"e2","type":"place","name":"","kind":"","aliases":[],"summary":"","body":"","homeId":"e1",)"
      R"("reach":[],"starts":null,"ends":null,"clock":null,"clockStart":null,"icon":"","color":"",)"
      R"("notNames":["x"],"created":"c","edited":"e","removed":null}],"details":[)"
      R"({"id":"d2","entryId":"e1","key":"k","value":"","linkId":null,"position":-4,"since":null,"source":null},)"
      R"({"id":"d3","entryId":"e1","key":"k","value":"v","linkId":null,"position":0,"since":null,"source":null},)"
      R"({"id":"d1","entryId":"e1","key":)" +
      A + R"(,"value":)" + A +
      R"(,"linkId":"e2","position":1,"since":{"world":"W1","at":"3","precision":"day","calendar":)" + A +
      R"(},)"
      R"("source":{"bookId":")"
      "\u00e9"
      R"(","bookTitle":"","paragraphId":"","sceneId":"","chapter":"",)"
      R"("quote":"a\"\\b"}}],"connections":[)"
      R"({"id":"c1","a":"e1","b":"e2","label":)" +
      A + R"(,"back":)" + A + R"(,"position":0,"since":{"world":"W1","at":"1","precision":"year","calendar":)" + A +
      R"(},)"
      R"("until":{"world":"W1","at":"2","precision":"year","calendar":null},"rel":)" +
      A + R"(,"sub":)" + A +
      R"(}],"trees":{"z":{"a":[1.5,-2,true,null],"b":"\u0001\""},")"
      "\u00e9"
      R"(":{}},"same":{"x":)" +
      A + "}}";
  EXPECT_EQ(answer(every_kind), expected);
  // A world without rows still has its three lists and two objects, empty rather than null or
  // missing.
  EXPECT_EQ(answer(""), R"({"id":"W1","name":"Erde","path":)" + P +
                            R"(,"entries":[],"details":[],"connections":[],"trees":{},"same":{}})");

  // A valid letter and then a byte that cannot occur in UTF-8, so checking only the first byte
  // would not be enough.
  const std::string bad_text = "CAST(X'61FF' AS TEXT)";
  // Each message gives the column's index, counted from 0, and its name: `name` is the third
  // column of entries, so 2, and `reach` the ninth, so 8. 'one' and 'soon' stay texts even in an
  // INTEGER column, because SQLite converts only what looks like a number, and they are then
  // refused by type.
  struct Refused {
    std::string row, said;
  } refused[] = {
      {"INSERT INTO entries (id, type, name) VALUES ('e', 't', " + bad_text + ");",
       "Invalid UTF-8 sequence at index: 2, name: name"},
      {"INSERT INTO entries VALUES ('e', 't', 'n', 'k', '[\"a\"]', '', '', NULL, " + bad_text +
           ", NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'c', 'e', NULL, '', '', '[]');",
       "Invalid UTF-8 sequence at index: 8, name: reach"},
      {"INSERT INTO entries VALUES ('e', 't', 'n', 'k', '[1]', '', '', NULL, '[]', NULL, NULL, NULL, NULL, NULL,"
       " NULL, NULL, NULL, NULL, NULL, 'c', 'e', NULL, '', '', '[]');",
       "Conversion error from type Text at index: 4, aliases: an element is not a text"},
      {"INSERT INTO entries VALUES ('e', 't', 'n', 'k', '[]', '', '', NULL, '[]', NULL, NULL, NULL, NULL, NULL,"
       " NULL, NULL, NULL, '{no', NULL, 'c', 'e', NULL, 5, '', '[]');",
       "Conversion error from type Text at index: 17, clock: not JSON"},
      {"INSERT INTO details VALUES ('d', 'e', 'k', " + bad_text + ", NULL, 0, NULL, NULL, NULL, NULL, NULL);",
       "Invalid UTF-8 sequence at index: 3, name: value"},
      // A bad byte after a run of ASCII, read eight bytes at a time.
      {"INSERT INTO details VALUES ('d', 'e', 'k', CAST(X'6161616161616161616161FF61' AS TEXT), NULL, 0, NULL, NULL,"
       " NULL, NULL, NULL);",
       "Invalid UTF-8 sequence at index: 3, name: value"},
      {"INSERT INTO details VALUES ('d', 'e', 'k', 'v', NULL, 'one', NULL, NULL, NULL, NULL, NULL);",
       "Invalid column type Text at index: 5, name: position"},
      {"INSERT INTO details VALUES ('d', 'e', 'k', 'v', NULL, 0, 'W', 'soon', NULL, NULL, NULL);",
       "Invalid column type Text at index: 7, name: since_at"},
      {"INSERT INTO connections VALUES ('c', 'a', 'b', 'l', 'k', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
       " NULL, " +
           bad_text + ", '');",
       "Invalid UTF-8 sequence at index: 14, name: rel"},
  };
  // The prefix "failed: " shows that the file itself passed its checks and that the refusal came
  // from reading the row.
  for (const Refused& r : refused) EXPECT_EQ(answer(r.row), "failed: " + r.said) << r.row;
}

TEST(WorldJson, NestingLimitAndRepeatedMembers) {
  // Exactly as many levels as allowed pass, and a single list around them is one too many.
  std::string at_limit = std::string(kJsonNestingLimit, '[') + std::string(kJsonNestingLimit, ']');
  EXPECT_TRUE(world::world_json(at_limit));
  EXPECT_FALSE(world::world_json("[" + at_limit + "]"));
  // Brackets inside a text are not levels, so they must not be counted as nesting.
  EXPECT_TRUE(world::world_json(R"(["[[[[", "]]"])"));
  // By default the last of two members with the same name wins. With the second argument true the
  // text is refused instead, which is the strictness that gives detail d3 above a null source.
  EXPECT_EQ(world::world_json(R"({"a":1,"a":2})")->dump(), R"({"a":2})");
  EXPECT_FALSE(world::world_json(R"({"a":1,"a":2})", true));
  // A complete value followed by anything but blanks is not accepted as JSON.
  EXPECT_FALSE(world::world_json(R"({"a":1} x)"));
}

}  // namespace
}  // namespace quirel
