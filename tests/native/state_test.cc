#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "book_lock.h"
#include "commands/state.h"
#include "support/harness.h"

namespace quirel {
namespace {

using testing::TempDir;

TEST(SameFile, MissingFilesCompareBytesIgnoringAsciiCase) {
  EXPECT_TRUE(same_file("/Books/A.quirel", "/books/a.quirel"));
  EXPECT_FALSE(same_file("/Books/./A.quirel", "/Books/A.quirel"));
  EXPECT_FALSE(same_file("/books/a.quirel", "/books/b.quirel"));
}

TEST(SameFile, ExistingFilesCompareCanonically) {
  TempDir dir;
  std::ofstream(dir.file("a.quirel")) << "x";
  std::filesystem::create_directories(dir.path() / "sub");
  EXPECT_TRUE(same_file(dir.file("a.quirel"), dir.file("sub/../a.quirel")));
  EXPECT_TRUE(same_file(dir.file("a.quirel"), dir.file("./a.quirel")));
}

TEST(Open, AssignBookRefusesAFileAnotherWindowHolds) {
  TempDir dir;
  std::ofstream(dir.file("a.quirel")) << "x";
  Open open;
  EXPECT_FALSE(open.assign_book("main", dir.file("a.quirel")));
  // Its own book again is fine; another written form in another window is not.
  EXPECT_FALSE(open.assign_book("main", dir.file("a.quirel")));
  EXPECT_EQ(open.assign_book("book-1", dir.file("./a.quirel")), "main");
  EXPECT_EQ(open.books([](WindowBooks& t) { return t.assigned_books.count("book-1"); }), 0u);
  EXPECT_EQ(open.window_of_book(dir.file("a.quirel")), "main");
  EXPECT_FALSE(open.window_of_book(dir.file("a.quirel"), std::string("main")));
}

TEST(Open, WithBookNeedsAnOpenConnection) {
  TempDir dir;
  Open open;
  EXPECT_EQ(open.with_book("main").error().text(), "No book open.");
  auto slot = std::make_shared<BookSlot>();
  open.slots([&](auto& t) { t["main"] = slot; });
  EXPECT_EQ(open.with_book("main").error().text(), "No book open.");
  auto conn = db::Connection::open(dir.file("b.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(conn);
  slot->connection = std::move(conn).value();
  auto guard = open.with_book("main");
  ASSERT_TRUE(guard);
  EXPECT_TRUE(guard->db().exec("CREATE TABLE t(x)"));
}

TEST(Open, ForgetWindowReleasesTheBookLockAtOnce) {
  TempDir dir;
  std::string book = dir.file("a.quirel");
  std::ofstream(book) << "x";
  Open open;
  auto lock = platform::BookLock::acquire(book);
  ASSERT_TRUE(lock);
  EXPECT_FALSE(platform::BookLock::acquire(book)) << "a second holder must be refused";
  open.locks([&](auto& t) { t.emplace("main", HeldLock{book, std::move(*lock)}); });
  open.assign_book("main", book);
  open.set_wanted_scene("main", "s");
  open.forget_window("main");
  EXPECT_TRUE(platform::BookLock::acquire(book));
  EXPECT_FALSE(open.window_of_book(book));
  EXPECT_FALSE(open.take_wanted_scene("main"));
  open.forget_window("never-seen");  // changes nothing, fails nothing
}

TEST(BookLockName, HashesTheLowerCasedCanonicalPath) {
  // FNV-1a 64 of the empty string and of "a" (published values).
  EXPECT_EQ(platform::fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(platform::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(platform::book_lock_name("/No/Such/ÄBC.quirel"), platform::book_lock_name("/no/such/äbc.quirel"));
  EXPECT_EQ(platform::book_lock_name("/x").size(), std::string("QuirelBook-").size() + 16);
}

}  // namespace
}  // namespace quirel
