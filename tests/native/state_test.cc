#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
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

// The name as it must come out for the text `hashed`.
std::string name_of_text(const std::string& hashed) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", platform::fnv1a64(hashed));
  return std::string("QuirelBook-") + hex;
}

TEST(BookLockName, BytesThatAreNoTextReadAsReplacementCharacters) {
  // Each maximal ill-formed part of the path is one U+FFFD, then the whole is
  // lower-cased: the same text any other holder of the book hashes.
  EXPECT_EQ(platform::book_lock_name("/No/Such/Caf\xE9.quirel"), name_of_text("/no/such/caf\uFFFD.quirel"));
  EXPECT_EQ(platform::book_lock_name("/no/such/A\xE2\x82.quirel"), name_of_text("/no/such/a\uFFFD.quirel"));
  EXPECT_EQ(platform::book_lock_name("/no/such/\xFF\xC0\xAF"), name_of_text("/no/such/\uFFFD\uFFFD\uFFFD"));
  // Full lower-casing: the dotted capital I becomes two characters, and a
  // capital sigma that ends a word its final form.
  EXPECT_EQ(platform::book_lock_name("/no/such/\u0130\u039F\u03A3.quirel"),
            name_of_text("/no/such/i\u0307\u03BF\u03C2.quirel"));
  EXPECT_EQ(platform::book_lock_name("/no/such/\u03A3\u039F"), name_of_text("/no/such/\u03C3\u03BF"));
}

TEST(BookLockName, TheWritersLocaleChangesNothing) {
  // The windowed program runs under the writer's locale; a Turkish one must
  // not make another name for the same book. Debian ships the sources, so the
  // locale is made for this test alone.
  TempDir dir;
  std::string make = "localedef -i tr_TR -f UTF-8 " + dir.file("tr_TR.UTF-8") + " >/dev/null 2>&1";
  (void)std::system(make.c_str());
  ::setenv("LOCPATH", dir.path().c_str(), 1);
  if (!std::setlocale(LC_ALL, "tr_TR.UTF-8")) {
    ::unsetenv("LOCPATH");
    GTEST_SKIP() << "no Turkish locale could be made here";
  }
  std::string capitals = platform::book_lock_name("/no/such/IDEA.quirel");
  std::string dotted = platform::book_lock_name("/no/such/\u0130.quirel");
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  EXPECT_EQ(capitals, name_of_text("/no/such/idea.quirel"));
  EXPECT_EQ(dotted, name_of_text("/no/such/i\u0307.quirel"));
}

}  // namespace
}  // namespace quirel
