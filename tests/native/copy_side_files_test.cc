// A copy or a new book that takes a name never takes the log or journal
// left there with it: Save a copy, a reading copy and a new book beside a
// stale write-ahead log or a hot journal (of an older copy at that name, or
// of another database) read as the file just written, in the program and in
// any other reader. One that a connection is using means another program
// holds the name: the file is refused in the words for a lock held
// elsewhere, and nothing is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "held_elsewhere.h"
#include "support/db_fixture.h"
#include "support/harness.h"
#include "support/headless_child.h"

namespace quirel {
namespace {

using testing::HeadlessChild;
using testing::rows_of;
using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

constexpr const char* kSides[] = {"-wal", "-journal", "-shm"};

db::Connection connect(const std::string& path) {
  auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(db) << db.error().text();
  return std::move(db).value();
}

void run(db::Connection& db, const std::string& sql) {
  auto done = db.exec(sql);
  EXPECT_TRUE(done) << done.error().text() << "\n" << sql;
}

// Leaves a write-ahead log of `sql`, never copied into `path`, as a writer
// killed before its checkpoint does.
void leave_log(const std::string& path, const std::string& sql) {
  auto db = connect(path);
  run(db, "PRAGMA journal_mode = WAL");
  sqlite3_db_config(db.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  run(db, sql);
}

// Leaves the hot journal of a transaction on `path` that was never finished:
// its pages are the file's before `sql`.
void leave_journal(const std::string& path, const std::string& sql) {
  auto db = connect(path);
  run(db, "PRAGMA journal_mode = DELETE; PRAGMA cache_size = 1; BEGIN; " + sql);
  std::filesystem::copy_file(path + "-journal", path + ".kept", std::filesystem::copy_options::overwrite_existing);
  run(db, "ROLLBACK");
  db = db::Connection();
  std::filesystem::rename(path + ".kept", path + "-journal");
}

// Another database's side files, moved to the name.
void move_sides(const std::string& from, const std::string& to) {
  for (const char* side : kSides) {
    if (std::filesystem::exists(from + side)) std::filesystem::rename(from + side, to + side);
  }
}

constexpr const char* kOtherTable =
    "CREATE TABLE t (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
    " INSERT INTO t SELECT hex(zeroblob(100)) FROM n;";

// The real program with a book open in its main window.
struct Host {
  TempDir dir, home;
  HeadlessChild child{{{"XDG_DATA_HOME", home.file("data")}, {"XDG_CONFIG_HOME", home.file("config")}}};
  std::string book = dir.file("harbour.quirel");
  Json outline;
  std::string paragraph;
  int id = 1;

  Host() {
    EXPECT_TRUE(call("book_create", {{"path", book}, {"title", "Harbour"}}).contains("ok"));
    outline = call("book_open", {{"path", book}})["ok"]["book"];
    paragraph = outline["chapters"][0]["scenes"][0]["paragraphs"][0]["id"];
    set_words("The older copy's words.");
  }
  Json call(const std::string& command, const Json& args, const std::string& window = "main") {
    auto answer = child.call(id++, command, args, window);
    return answer ? *answer : Json("no answer");
  }
  void set_words(const std::string& words) {
    outline["chapters"][0]["scenes"][0]["paragraphs"][0]["text"] = words;
    EXPECT_TRUE(call("save_structure", {{"book", outline}}).contains("ok"));
  }
  Json copy(const std::string& command, const std::string& to) {
    if (command == "copy_book") return call("copy_book", {{"to", to}});
    return call("save_proof",
                {{"to", to}, {"book", outline}, {"reader", "Ann"}, {"draft", "One"}, {"byline", ""}, {"atSeq", 0}});
  }
};

TEST(CopySideFiles, ACopyBesideALeftoverLogOrJournalReadsAsTheCopy) {
  struct Row {
    const char* what;
    // Leaves side files at the name; the older copy is there to start with.
    std::function<void(Host&, const std::string& to)> leave;
  };
  const std::string older = "UPDATE paragraphs SET text = 'Words of the log.'";
  const Row rows[] = {
      {"a log of the older copy at the name", [&](Host&, const std::string& to) { leave_log(to, older); }},
      {"a log of an older copy since removed",
       [&](Host&, const std::string& to) {
         leave_log(to, older);
         std::filesystem::remove(to);
       }},
      {"a hot journal of the older copy at the name",
       [&](Host&, const std::string& to) { leave_journal(to, "UPDATE paragraphs SET text = 'Rolled back.'"); }},
      {"a hot journal of an older copy since removed",
       [&](Host&, const std::string& to) {
         leave_journal(to, "UPDATE paragraphs SET text = 'Rolled back.'");
         std::filesystem::remove(to);
       }},
      {"another database's log",
       [&](Host& host, const std::string& to) {
         const std::string other = host.dir.file("other.db");
         leave_log(other, kOtherTable);
         move_sides(other, to);
       }},
      {"another database's hot journal, at a name with no file",
       [&](Host& host, const std::string& to) {
         const std::string other = host.dir.file("other.db");
         {
           auto db = connect(other);
           run(db, kOtherTable);
         }
         leave_journal(other, "UPDATE t SET x = 'changed'");
         move_sides(other, to);
         // A file at the name would have the journal rolled into it first.
         std::filesystem::remove(to);
       }},
  };
  // A row's failure ends that row alone.
  auto try_row = [](const std::string& command, const Row& row) {
    Host host;
    const std::string to = host.dir.file(command == "copy_book" ? "copy.quirel" : "copy.proof");
    ASSERT_TRUE(host.copy(command, to).contains("ok"));
    row.leave(host, to);
    ASSERT_TRUE(std::filesystem::exists(to + "-wal") || std::filesystem::exists(to + "-journal"));
    host.set_words("The copy's words.");

    auto copied = host.copy(command, to);
    ASSERT_TRUE(copied.contains("ok")) << copied;
    for (const char* side : kSides) EXPECT_FALSE(std::filesystem::exists(to + side)) << side;
    // As another program reads it, then as this one does.
    EXPECT_EQ(rows_of(to, "PRAGMA integrity_check"), (Rows{{"ok"}}));
    EXPECT_EQ(rows_of(to, "SELECT text FROM paragraphs"), (Rows{{"The copy's words."}}));
    auto read = command == "copy_book" ? host.call("book_open", {{"path", to}}, "reader")
                                       : host.call("copy_read", {{"path", to}}, "reader");
    ASSERT_TRUE(read.contains("ok")) << read;
    EXPECT_EQ(read["ok"]["book"]["chapters"][0]["scenes"][0]["paragraphs"][0]["text"], "The copy's words.");
  };
  for (const std::string command : {"copy_book", "save_proof"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(command + " beside " + row.what);
      try_row(command, row);
    }
  }
}

// Another program has a database in write-ahead mode open under the name
// (there still, or renamed away while open): the copy is refused, and
// neither that file nor its log is touched.
TEST(CopySideFiles, ALogAnotherProgramIsUsingRefusesTheCopy) {
  for (const std::string command : {"copy_book", "save_proof"}) {
    for (bool renamed_away : {false, true}) {
      SCOPED_TRACE(command + (renamed_away ? ", the file renamed away" : ", the file at the name"));
      Host host;
      const std::string to = host.dir.file(command == "copy_book" ? "copy.quirel" : "copy.proof");
      auto other = connect(to);
      run(other, "PRAGMA journal_mode = WAL;" + std::string(kOtherTable));
      if (renamed_away) std::filesystem::rename(to, host.dir.file("moved.db"));
      auto copied = host.copy(command, to);
      EXPECT_EQ(copied["error"], platform::held_elsewhere_text(to)) << copied;
      EXPECT_TRUE(std::filesystem::exists(to + "-wal"));
      EXPECT_TRUE(std::filesystem::exists(to + "-shm"));
      EXPECT_EQ(rows_of(other, "SELECT count(*) FROM t"), (Rows{{"2000"}}));
      run(other, "INSERT INTO t VALUES (1)");
      EXPECT_EQ(rows_of(other, "SELECT count(*) FROM t"), (Rows{{"2001"}}));
    }
  }
}

// A new book (made, or made from a reading copy) at a name whose file is
// gone but whose log or journal is still there is the new book, not the
// database those were left by; one another program still uses refuses it.
TEST(CopySideFiles, ANewBookBesideALeftoverLogOrJournalIsTheNewBook) {
  auto leave_other = [](Host& host, const std::string& to, bool journal) {
    const std::string other = host.dir.file("other.db");
    if (journal) {
      {
        auto db = connect(other);
        run(db, kOtherTable);
      }
      leave_journal(other, "UPDATE t SET x = 'changed'");
    } else {
      leave_log(other, kOtherTable);
    }
    move_sides(other, to);
  };
  auto make = [](Host& host, const std::string& how, const std::string& to) {
    if (how == "book_create") return host.call("book_create", {{"path", to}, {"title", "Harbour"}}, "other");
    return host.call("book_from_copy", {{"copy", host.dir.file("read.proof")}, {"path", to}}, "other");
  };
  for (const std::string how : {"book_create", "book_from_copy"}) {
    for (bool journal : {false, true}) {
      SCOPED_TRACE(how + (journal ? " beside a hot journal" : " beside a log"));
      Host host;
      ASSERT_TRUE(host.copy("save_proof", host.dir.file("read.proof")).contains("ok"));
      const std::string to = host.dir.file("new.quirel");
      leave_other(host, to, journal);
      ASSERT_TRUE(std::filesystem::exists(to + (journal ? "-journal" : "-wal")));
      auto made = make(host, how, to);
      ASSERT_TRUE(made.contains("ok")) << made;
      for (const char* side : kSides) EXPECT_FALSE(std::filesystem::exists(to + side)) << side;
      EXPECT_EQ(rows_of(to, "PRAGMA integrity_check"), (Rows{{"ok"}}));
      EXPECT_EQ(rows_of(to, "SELECT count(*) FROM sqlite_schema WHERE name = 't'"), (Rows{{"0"}}));
      auto opened = host.call("book_open", {{"path", to}}, "other");
      ASSERT_TRUE(opened.contains("ok")) << opened;
      EXPECT_EQ(opened["ok"]["book"]["title"], "Harbour");
    }
  }
  // Another program's database in write-ahead mode, renamed away while open.
  for (const std::string how : {"book_create", "book_from_copy"}) {
    SCOPED_TRACE(how + " beside a log another program uses");
    Host host;
    ASSERT_TRUE(host.copy("save_proof", host.dir.file("read.proof")).contains("ok"));
    const std::string to = host.dir.file("new.quirel");
    auto other = connect(to);
    run(other, "PRAGMA journal_mode = WAL;" + std::string(kOtherTable));
    std::filesystem::rename(to, host.dir.file("moved.db"));
    auto made = make(host, how, to);
    EXPECT_EQ(made["error"], platform::held_elsewhere_text(to)) << made;
    EXPECT_FALSE(std::filesystem::exists(to));
    EXPECT_TRUE(std::filesystem::exists(to + "-wal"));
    run(other, "INSERT INTO t VALUES (1)");
    EXPECT_EQ(rows_of(other, "SELECT count(*) FROM t"), (Rows{{"2001"}}));
  }
}

}  // namespace
}  // namespace quirel
