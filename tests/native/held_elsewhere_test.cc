// Another program holding a book, a reading copy or a world file past the
// engine's wait: every command that meets it says so in the same words,
// naming the file, and opening waits for it once. A copy of the book is
// the book as last committed, whatever that program has written meanwhile.
#include "held_elsewhere.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "commands/book_open.h"
#include "db/side_file_guard.h"
#include "support/folder_names.h"
#include "support/db_fixture.h"
#include "support/harness.h"
#include "support/world_tables.h"

namespace quirel {
namespace {

using testing::names_in;

using testing::file_bytes;
using testing::Harness;
using testing::rows_of;
using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

// The engine's busy wait sleeps through the file layer of the program's
// connections: each sleep there is the program seen waiting on a lock, and
// the time it asks for adds up to the waits it made. Quick, each sleep is a
// moment long, so a whole wait given up costs a test next to nothing.
std::atomic<int> g_sleeps{0};
std::atomic<long long> g_asked{0};
std::atomic<bool> g_quick{false};
int (*g_sleep)(sqlite3_vfs*, int) = nullptr;
int counted_sleep(sqlite3_vfs* vfs, int microseconds) {
  ++g_sleeps;
  g_asked += microseconds;
  if (!g_quick) return g_sleep(vfs, microseconds);
  g_sleep(vfs, 50);
  return microseconds;
}

class Waits {
 public:
  explicit Waits(bool quick) : vfs_(sqlite3_vfs_find(db::guarded_vfs())) {
    g_sleep = vfs_->xSleep;
    g_quick = quick;
    g_sleeps = 0;
    g_asked = 0;
    vfs_->xSleep = counted_sleep;
  }
  ~Waits() { vfs_->xSleep = g_sleep; }
  int sleeps() const { return g_sleeps; }
  // In microseconds: what every sleep asked for, all waits together.
  long long asked() const { return g_asked; }

 private:
  sqlite3_vfs* vfs_;
};

// The engine's busy wait on every connection the program makes.
constexpr long long kOneWait = 5'000'000;

// Another program's connection to a file, holding it locked until let go.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& path, const char* take = "BEGIN EXCLUSIVE") {
    auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE);
    EXPECT_TRUE(db) << db.error().text();
    db_ = std::move(db).value();
    auto taken = db_.exec(take);
    EXPECT_TRUE(taken) << taken.error().text();
  }
  db::Connection& db() { return db_; }
  void let_go() { EXPECT_TRUE(db_.exec("ROLLBACK")); }

 private:
  db::Connection db_;
};

// A book open in the main window with many paragraphs of committed words.
struct OpenBook {
  Harness h;
  TempDir dir;
  std::string path = dir.file("harbour.quirel");

  OpenBook() {
    EXPECT_TRUE(h.call("book_create", {{"path", path}, {"title", "Harbour"}}).ok);
    auto opened = h.call("book_open", {{"path", path}});
    EXPECT_TRUE(opened.ok) << opened.error;
    auto guard = h.ctx.open.with_book("main");
    EXPECT_TRUE(guard);
    auto filled = guard->db().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
        " INSERT INTO paragraphs (id, scene_id, position, text)"
        " SELECT 'p' || i, (SELECT id FROM scenes LIMIT 1), i,"
        "        'committed ' || i || replace(hex(zeroblob(200)), '0', ' ') FROM n");
    EXPECT_TRUE(filled) << filled.error().text();
  }
};

const char* kSpill =
    "PRAGMA cache_size = 10; BEGIN;"
    " UPDATE paragraphs SET text = 'uncommitted ' || id || replace(hex(zeroblob(200)), '0', '!');";

TEST(HeldElsewhere, ACopyOfTheBookIsItsLastCommittedStateWhateverAnotherProgramWroteMeanwhile) {
  OpenBook b;
  const std::string committed = "SELECT id, text FROM paragraphs ORDER BY id";
  const Rows before = rows_of(b.path, committed);

  // The other program's writing outgrows its cache, so its pages go to the
  // file uncommitted, under its exclusive lock, until it rolls them back.
  {
    Waits waits(false);
    OtherProgram writer(b.path, kSpill);
    ASSERT_NE(file_bytes(b.path).find("uncommitted"), std::string::npos) << "nothing spilled to the file";
    const std::string to = b.dir.file("copy.quirel");
    const int before_sleeps = waits.sleeps();
    auto answer = std::async(std::launch::async, [&] { return b.h.call("copy_book", {{"to", to}}); });
    while (waits.sleeps() == before_sleeps && answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      std::this_thread::yield();
    }
    writer.let_go();
    auto copied = answer.get();
    ASSERT_TRUE(copied.ok) << copied.error;
    EXPECT_EQ(rows_of(to, "PRAGMA integrity_check"), (Rows{{"ok"}}));
    EXPECT_EQ(rows_of(to, committed), before);
    EXPECT_EQ(file_bytes(to).find("uncommitted"), std::string::npos);
  }

  // One that stays is said as the book in use there, and no copy is left.
  {
    Waits waits(true);
    OtherProgram writer(b.path, kSpill);
    const std::string to = b.dir.file("second.quirel");
    EXPECT_EQ(b.h.call("copy_book", {{"to", to}}).error, platform::held_elsewhere_text(b.path));
    writer.let_go();
    EXPECT_EQ(names_in(b.dir.path()), (std::vector<std::string>{"copy.quirel", "harbour.quirel"}));
  }
  EXPECT_EQ(rows_of(b.path, committed), before);
}

// Save a copy and a reading copy, each written over a file another program
// is writing: a brief writer is waited out, and its commit lands in the file
// at that name before the copy takes the name; one that stays refuses the
// copy in words and keeps the file it is writing at its name.
TEST(HeldElsewhere, ACopyNeverReplacesAFileAnotherProgramIsWriting) {
  Harness h;
  TempDir dir;
  const std::string book = dir.file("harbour.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", book}, {"title", "Harbour"}}).ok);
  auto opened = h.call("book_open", {{"path", book}});
  ASSERT_TRUE(opened.ok) << opened.error;
  const Json outline = Json::parse(opened.value["book"].dump());
  auto copy_to = [&](const std::string& command, const std::string& to) {
    if (command == "copy_book") return h.call("copy_book", {{"to", to}});
    return h.call("save_proof",
                  {{"to", to}, {"book", outline}, {"reader", "Ann"}, {"draft", "One"}, {"byline", ""}, {"atSeq", 0}});
  };
  auto inode = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const std::string written =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) INSERT INTO t SELECT i FROM n;";
  const std::string uncommitted = "BEGIN; " + written;
  // The ways a program holds the file: rows written and not committed, rows
  // spilled into the file under its write lock, a write lock taken before
  // writing, and a read it has not finished.
  const std::string holders[] = {uncommitted, "PRAGMA cache_size = 2; " + uncommitted, "BEGIN EXCLUSIVE; " + written,
                                 "BEGIN; SELECT count(*) FROM t;"};

  for (const std::string command : {"copy_book", "save_proof"}) {
    const std::string to = dir.file(command == "copy_book" ? "other.quirel" : "other.proof");
    SCOPED_TRACE(command + " to " + to);
    {
      testing::build_file(to, "CREATE TABLE t (x);");
      Waits waits(false);
      OtherProgram writer(to, uncommitted.c_str());
      const auto its = inode(to);
      const int before_sleeps = waits.sleeps();
      auto answer = std::async(std::launch::async, [&] { return copy_to(command, to); });
      while (waits.sleeps() == before_sleeps && answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        std::this_thread::yield();
      }
      EXPECT_EQ(inode(to), its) << "the copy took the name while the other program was writing";
      ASSERT_TRUE(writer.db().exec("COMMIT"));
      auto copied = answer.get();
      ASSERT_TRUE(copied.ok) << copied.error;
      EXPECT_NE(inode(to), its);
      EXPECT_EQ(rows_of(to, "PRAGMA integrity_check"), (Rows{{"ok"}}));
    }
    for (const std::string& holder : holders) {
      SCOPED_TRACE(holder);
      std::filesystem::remove(to);
      testing::build_file(to, "CREATE TABLE t (x);");
      Waits waits(true);
      OtherProgram writer(to, holder.c_str());
      const auto its = inode(to);
      EXPECT_EQ(copy_to(command, to).error, platform::held_elsewhere_text(to));
      ASSERT_TRUE(writer.db().exec("COMMIT"));
      EXPECT_EQ(inode(to), its);
      EXPECT_EQ(rows_of(to, "SELECT count(*) FROM t"), (Rows{{holder.find("INSERT") == std::string::npos ? "0" : "3000"}}));
    }
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"harbour.quirel", "other.proof", "other.quirel"}));
}

// The book, a reading copy of it and a world file, each held in turn.
struct Held : ::testing::Test {
  Harness h;
  TempDir dir;
  std::string book = dir.file("harbour.quirel");
  std::string copy = dir.file("harbour.proof");
  std::string world = dir.file("Erde.sagery");

  static Json mark(const std::string& id) {
    return {{"id", id},
            {"paragraphId", "p1"},
            {"note", "Too long."},
            {"by", "Ann"},
            {"pass", "d1"},
            {"done", false},
            {"at", "2026-01-02T03:04:05.000Z"},
            {"atSeq", 7},
            {"kind", "note"},
            {"from", nullptr},
            {"to", nullptr},
            {"quote", ""},
            {"text", ""},
            {"before", ""},
            {"after", ""}};
  }

  void SetUp() override {
    ASSERT_TRUE(h.call("book_create", {{"path", book}, {"title", "Harbour"}}).ok);
    auto opened = h.call("book_open", {{"path", book}});
    ASSERT_TRUE(opened.ok) << opened.error;
    Json outline = Json::parse(opened.value["book"].dump());
    auto saved =
        h.call("save_proof",
               {{"to", copy}, {"book", outline}, {"reader", "Ann"}, {"draft", "One"}, {"byline", ""}, {"atSeq", 0}});
    ASSERT_TRUE(saved.ok) << saved.error;
    // The window reads the copy, so its marks go there.
    ASSERT_TRUE(h.call("copy_read", {{"path", copy}}).ok);
    testing::build_file(
        world, testing::world_tables() + "INSERT INTO meta VALUES ('format', 'sagery-world'), ('world_id', 'W1');");
    auto guard = h.ctx.open.with_book("main");
    ASSERT_TRUE(guard);
    auto link = guard->db().prepare("INSERT INTO meta (k, v) VALUES ('world_id', 'W1'), ('world_path', ?1)");
    ASSERT_TRUE(link);
    link->bind(1, world);
    ASSERT_TRUE(link->run());
  }
};

TEST_F(Held, EveryCommandRefusedByALockThatStaysSaysSoNamingTheFile) {
  struct Row {
    const char* command;
    Json args;
    std::string held;
  };
  const Row rows[] = {
      {"book_details", Json::object(), book},
      {"set_book_details", {{"details", {{"author", "A. Writer"}}}}, book},
      {"log_all", Json::object(), book},
      {"log_versions", {{"ids", Json::array({"p1"})}}, book},
      {"log_counts", Json::object(), book},
      {"log_cuts", Json::object(), book},
      {"reading_marks", Json::object(), book},
      {"save_reading_mark", {{"mark", mark("m1")}}, book},
      {"clear_reading_mark", {{"id", "m1"}}, book},
      {"proof_marks", {{"path", copy}}, copy},
      {"copy_read", {{"path", copy}}, copy},
      {"copy_mark_put", {{"mark", mark("m2")}}, copy},
      {"copy_mark_drop", {{"id", "m2"}}, copy},
      {"book_from_copy", {{"copy", copy}, {"path", dir.file("from-copy.quirel")}}, copy},
      // The book's own link to its world, then the world file.
      {"world_read", Json::object(), book},
      {"world_read", Json::object(), world},
  };
  Waits waits(true);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command) + " with " + row.held + " held");
    {
      OtherProgram other(row.held);
      EXPECT_EQ(h.call(row.command, row.args).error, platform::held_elsewhere_text(row.held));
      other.let_go();
    }
    // The same command goes through once that program lets go.
    auto out = h.call(row.command, row.args);
    EXPECT_TRUE(out.ok) << out.error;
  }
}

// The book's writes wait out a brief lock like any read, and wait off the
// main thread: the window goes on drawing and taking keys meanwhile, so the
// going back the writer asked for can say it waits and hold the page.
TEST(HeldElsewhere, TheBooksWritesWaitOutABriefLockAndLeaveTheMainThreadFree) {
  Harness h;
  TempDir dir;
  const std::string path = dir.file("harbour.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "Harbour"}}).ok);
  auto opened = h.call("book_open", {{"path", path}});
  ASSERT_TRUE(opened.ok) << opened.error;
  const Json outline = Json::parse(opened.value["book"].dump());
  const std::string live = outline["chapters"][0]["scenes"][0]["paragraphs"][0]["id"];
  auto next = [&] {
    const int seq = std::stoi(rows_of(path, "SELECT coalesce(max(seq), 0) + 1 FROM log").at(0).at(0));
    return Json::array({{{"seq", seq}, {"at", "t"}, {"kind", "paragraph.version"}, {"id", live}, {"text", "Waited."}}});
  };

  for (const std::string command : {"save_text", "save_structure", "append_entries", "save_together"}) {
    SCOPED_TRACE(command);
    const Json args = command == "save_text"        ? Json{{"paragraphId", live}, {"text", "Waited."}, {"marks", nullptr}}
                      : command == "save_structure" ? Json{{"book", outline}}
                      : command == "append_entries" ? Json{{"entries", next()}}
                                                    : Json{{"book", outline}, {"entries", next()}};
    Waits waits(false);
    OtherProgram other(path);
    std::promise<Answer> answered;
    auto answer = answered.get_future();
    Call c;
    c.name = command;
    c.args = args;
    c.window = "main";
    c.reply = Reply([&](Answer a) { answered.set_value(std::move(a)); });
    ASSERT_TRUE(route(h.ctx, std::move(c)));
    // Back at once, the command waiting on the lock elsewhere.
    while (waits.sleeps() == 0 && answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      std::this_thread::yield();
    }
    other.let_go();
    const Answer got = answer.get();
    EXPECT_TRUE(got.ok) << got.error;
  }
}

// The window's first book is opened while its page loads; the page's own
// opening then answers what that met rather than waiting again.
TEST(HeldElsewhere, OpeningWaitsOnceForABookAnotherProgramHoldsAndNamesIt) {
  Harness h;
  TempDir dir;
  const std::string path = dir.file("harbour.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "Harbour"}}, "maker").ok);
  h.ctx.open.forget_window("maker");

  Waits waits(true);
  OtherProgram other(path);
  open_book_early(h.ctx, "main");
  EXPECT_EQ(h.call("book_last").value, path);
  EXPECT_EQ(h.call("book_open", {{"path", path}}).error, platform::held_elsewhere_text(path));
  EXPECT_EQ(waits.asked(), kOneWait);
  other.let_go();
  auto opened = h.call("book_open", {{"path", path}});
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.value["book"]["title"], "Harbour");
}

}  // namespace
}  // namespace quirel
