// Another program holding the book's database locked while it is opened: a
// lock held for a moment is waited out, whatever the opening has to write
// (the migration of an older book, the page's levelling of its history), and
// one that stays is refused in the book lock's words for another program's
// lock, with nothing written.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "db/side_file_guard.h"
#include "held_elsewhere.h"
#include "support/chapter_layout.h"
#include "support/db_fixture.h"
#include "support/harness.h"

namespace quirel {
namespace {

using testing::file_bytes;
using testing::Harness;
using testing::TempDir;

// The engine's busy wait sleeps through the file layer of the program's book
// connections, so each sleep there is the program seen waiting on a lock.
std::atomic<int> g_waits{0};
int (*g_sleep)(sqlite3_vfs*, int) = nullptr;
int counted_sleep(sqlite3_vfs* vfs, int microseconds) {
  ++g_waits;
  return g_sleep(vfs, microseconds);
}

class WaitsSeen {
 public:
  WaitsSeen() : vfs_(sqlite3_vfs_find(db::guarded_vfs())) {
    g_sleep = vfs_->xSleep;
    vfs_->xSleep = counted_sleep;
  }
  ~WaitsSeen() { vfs_->xSleep = g_sleep; }

 private:
  sqlite3_vfs* vfs_;
};

enum class Lock { Write, Read, Whole };

const char* name_of(Lock lock) {
  switch (lock) {
    case Lock::Write:
      return "a write lock";
    case Lock::Read:
      return "a read lock";
    case Lock::Whole:
      return "an exclusive lock";
  }
  return "";
}

// Another program's connection to the book, holding its lock until let go.
class OtherProgram {
 public:
  OtherProgram(const std::string& path, Lock lock) {
    auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE);
    EXPECT_TRUE(db) << db.error().text();
    db_ = std::move(db).value();
    const char* take = lock == Lock::Write  ? "BEGIN IMMEDIATE"
                       : lock == Lock::Read ? "BEGIN; SELECT COUNT(*) FROM sqlite_master;"
                                            : "BEGIN EXCLUSIVE";
    auto taken = db_.exec(take);
    EXPECT_TRUE(taken) << taken.error().text();
  }
  void let_go() { EXPECT_TRUE(db_.exec("ROLLBACK")); }

 private:
  db::Connection db_;
};

enum class Book { UpToDate, NeedsMigration, NeedsLevelling };

const char* name_of(Book book) {
  switch (book) {
    case Book::UpToDate:
      return "an up-to-date book";
    case Book::NeedsMigration:
      return "a book in the chapter-based layout";
    case Book::NeedsLevelling:
      return "a book whose history lacks its outline";
  }
  return "";
}

// The book's words, scene by scene, as an opening answers them.
std::vector<std::vector<std::string>> words_of(const OrderedJson& book) {
  std::vector<std::vector<std::string>> out;
  for (const auto& chapter : book["chapters"]) {
    for (const auto& scene : chapter["scenes"]) {
      out.emplace_back();
      for (const auto& p : scene["paragraphs"]) out.back().push_back(p["text"]);
    }
  }
  return out;
}

// What the page's levelling appends for a new book whose log holds nothing:
// the creation of its chapter, scene and paragraph.
Json levelling_of(const OrderedJson& book) {
  const std::string chapter = book["chapters"][0]["id"];
  const std::string scene = book["chapters"][0]["scenes"][0]["id"];
  const std::string paragraph = book["chapters"][0]["scenes"][0]["paragraphs"][0]["id"];
  const std::string at = "2026-01-01T00:00:00.000Z";
  return Json::array({
      {{"seq", 1}, {"at", at}, {"kind", "chapter.created"}, {"id", chapter}, {"title", ""}, {"index", 0}},
      {{"seq", 2}, {"at", at}, {"kind", "scene.created"}, {"id", scene}, {"chapterId", chapter}, {"index", 0}},
      {{"seq", 3},
       {"at", at},
       {"kind", "paragraph.created"},
       {"id", paragraph},
       {"sceneId", scene},
       {"index", 0},
       {"after", nullptr},
       {"text", ""},
       {"parents", Json::array()}},
  });
}

// One book in one program, with the write another program's lock meets: the
// opening for the first two, the levelling's append once opened for the last.
struct Opening {
  Book book;
  Harness h;
  TempDir dir;
  std::string path = dir.file("book.quirel");
  OrderedJson opened;

  explicit Opening(Book b) : book(b) {
    if (book == Book::NeedsMigration) {
      testing::build_file(path, testing::kChapterLayout);
      return;
    }
    EXPECT_TRUE(h.call("book_create", {{"path", path}, {"title", "T"}}).ok);
    if (book == Book::NeedsLevelling) {
      auto first = h.call("book_open", {{"path", path}});
      EXPECT_TRUE(first.ok) << first.error;
      opened = first.value;
    }
  }

  testing::Outcome write() {
    if (book == Book::NeedsLevelling) return h.call("append_entries", {{"entries", levelling_of(opened["book"])}});
    auto out = h.call("book_open", {{"path", path}});
    if (out.ok) opened = out.value;
    return out;
  }

  // What the write left, once it went through.
  void check_written() {
    if (book == Book::NeedsMigration) {
      EXPECT_EQ(words_of(opened["book"]),
                (std::vector<std::vector<std::string>>{
                    {"First words.", "Second."}, {"After the break."}, {}, {"Chapter two."}}));
    }
    if (book == Book::NeedsLevelling) {
      EXPECT_EQ(testing::rows_of(path, "SELECT seq, kind FROM log ORDER BY seq"),
                (std::vector<std::vector<std::string>>{
                    {"1", "chapter.created"}, {"2", "scene.created"}, {"3", "paragraph.created"}}));
    }
  }
};

constexpr Lock kLocks[] = {Lock::Write, Lock::Read, Lock::Whole};
constexpr Book kBooks[] = {Book::UpToDate, Book::NeedsMigration, Book::NeedsLevelling};

TEST(BookInUse, AnotherProgramsLockForAMomentIsWaitedOut) {
  WaitsSeen waits;
  for (Book book : kBooks) {
    for (Lock lock : kLocks) {
      SCOPED_TRACE(std::string(name_of(book)) + " under " + name_of(lock));
      Opening o(book);
      OtherProgram other(o.path, lock);
      const int before = g_waits;
      auto answer = std::async(std::launch::async, [&] { return o.write(); });
      // Let go once the program is seen waiting on the lock, or has answered
      // without having to.
      while (g_waits == before && answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        std::this_thread::yield();
      }
      other.let_go();
      auto out = answer.get();
      ASSERT_TRUE(out.ok) << out.error;
      o.check_written();
    }
  }
}

// Each refusal takes the engine's whole busy wait, so the books wait side by
// side.
TEST(BookInUse, AnotherProgramsLockThatStaysIsSaidAsTheBookInUseWithNothingWritten) {
  struct Case {
    Book book;
    Lock lock;
  };
  std::vector<Case> cases;
  for (Book book : kBooks) {
    for (Lock lock : kLocks) {
      // Reading beside another program's write or read is no wait at all.
      if (book == Book::UpToDate && lock != Lock::Whole) continue;
      cases.push_back({book, lock});
    }
  }
  std::vector<std::future<void>> rows;
  for (const Case& c : cases) {
    rows.push_back(std::async(std::launch::async, [c] {
      SCOPED_TRACE(std::string(name_of(c.book)) + " under " + name_of(c.lock));
      Opening o(c.book);
      OtherProgram other(o.path, c.lock);
      const std::string before = file_bytes(o.path);
      auto out = o.write();
      EXPECT_FALSE(out.ok);
      EXPECT_EQ(out.error, platform::held_elsewhere_text(o.path));
      EXPECT_TRUE(file_bytes(o.path) == before) << "something was written";
      EXPECT_FALSE(std::filesystem::exists(o.path + "-journal"));
      // The same book opens, or takes its history, once the lock goes.
      other.let_go();
      out = o.write();
      EXPECT_TRUE(out.ok) << out.error;
      o.check_written();
    }));
  }
  for (auto& row : rows) row.get();
}

}  // namespace
}  // namespace quirel
