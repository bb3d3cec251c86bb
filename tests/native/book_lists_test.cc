/*
 * Checks how the recent-books list and the last-book record are written, read back and answered by
 * the book_recent, book_last and book_close commands. The tests that touch the disk build a
 * Harness, whose folders decide where both records live, and a Shelf of real files, since a path
 * that names no file is dropped on reading. Some go through remember_book and compare raw bytes;
 * others write the bytes first and read them back. The open books of each window are state apart
 * from these records, in h.ctx.open, and the command tests set both to show which one decides.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "book/book_lists.h"
#include "support/db_fixture.h"
#include "support/harness.h"

namespace quirel {
namespace {

using testing::Harness;
using testing::TempDir;
using testing::file_bytes;

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// caller's next line. Binary mode keeps "\r\n" exactly as given.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Book files that exist, for the lists to keep.
struct Shelf {
  TempDir dir;
  // One byte is enough, because the lists need a file at the path and never open it as a book.
  std::string book(const std::string& name) {
    std::string path = dir.file(name);
    if (!std::filesystem::exists(path)) write_file(path, "x");
    return path;
  }
};

TEST(BookLists, KeepTheEightNewestAndTheLast) {
  Harness h;
  Shelf shelf;
  std::vector<std::string> books;
  for (int i = 0; i < 10; ++i) {
    books.push_back(shelf.book(std::string("b").append(std::to_string(i)).append(".quirel")));
    remember_book(h.ctx.folders, books.back());
  }
  std::string recent = file_bytes(*recent_books_file(h.ctx.folders));
  std::string expected;
  // Newest first, b9 down to b2: ten were remembered and eight are kept, so b0 and b1 fell off.
  // Newlines stand between entries, with none after the last.
  for (int i = 9; i >= 2; --i) expected += books[i] + (i > 2 ? "\n" : "");
  EXPECT_EQ(recent, expected);
  EXPECT_EQ(file_bytes(*last_book_file(h.ctx.folders)), books[9]);

  // An entry already listed moves to the front and stays single.
  remember_book(h.ctx.folders, books[5]);
  auto list = read_recent_books(h.ctx.folders);
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0], books[5]);
  EXPECT_EQ(std::count(list.begin(), list.end(), books[5]), 1);
  // Another spelling of the same path is the same entry.
  remember_book(h.ctx.folders, shelf.dir.path().string() + "//./b9.quirel");
  list = read_recent_books(h.ctx.folders);
  EXPECT_EQ(list.size(), 8u);
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [&](auto& p) { return same_path(p, books[9]); }), 1);

  // A deleted book drops out of the answer at once.
  std::filesystem::remove(books[5]);
  auto answer = h.call("book_recent").value;
  ASSERT_EQ(answer.size(), 7u);
  // The path comes back in the spelling remembered last, while b5, at the front until b9 returned,
  // is gone.
  EXPECT_EQ(answer[0].dump(), OrderedJson({{"name", "b9"}, {"path", shelf.dir.path().string() + "//./b9.quirel"}}).dump());
}

TEST(BookLists, ReadFilesOtherToolsWrote) {
  Harness h;
  Shelf shelf;
  std::string a = shelf.book("a.quirel"), b = shelf.book("b.quirel");
  std::filesystem::create_directories(shelf.dir.path() / "folder.quirel");
  // Of these lines only a and b survive: blanks around a path are trimmed, and the empty line, the
  // folder and the missing file are skipped.
  write_file(*recent_books_file(h.ctx.folders), "  " + a + "\r\n\r\n" + shelf.dir.file("folder.quirel") +
                                                    "\r\n" + shelf.dir.file("gone.quirel") + "\r\n" + b + "\t\r\n");
  EXPECT_EQ(read_recent_books(h.ctx.folders), (std::vector<std::string>{a, b}));
  std::string c = shelf.book("c.quirel");
  remember_book(h.ctx.folders, c);
  // Remembering a book rewrites the file from the entries that survived, so the skipped lines and
  // "\r" are gone.
  EXPECT_EQ(file_bytes(*recent_books_file(h.ctx.folders)), c + "\n" + a + "\n" + b);

  write_file(*last_book_file(h.ctx.folders), "\n " + a + " \n");
  EXPECT_EQ(read_last_book(h.ctx.folders), a);
  write_file(*last_book_file(h.ctx.folders), shelf.dir.file("folder.quirel"));
  EXPECT_FALSE(read_last_book(h.ctx.folders));
  // Bytes that are not UTF-8 void the whole list, even the good line before them.
  write_file(*recent_books_file(h.ctx.folders), a + "\n\xff\xfe");
  EXPECT_TRUE(read_recent_books(h.ctx.folders).empty());
}

TEST(BookLists, RelativePathsAreRememberedAbsolute) {
  Harness h;
  Shelf shelf;
  shelf.book("rel.quirel");
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  ASSERT_EQ(::chdir(shelf.dir.path().c_str()), 0);
  remember_book(h.ctx.folders, "rel.quirel");
  // The working directory belongs to the whole process, so it is put back before the checks, which
  // also shows the stored path no longer depends on it.
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(file_bytes(*last_book_file(h.ctx.folders)), shelf.dir.file("rel.quirel"));
  EXPECT_EQ(read_recent_books(h.ctx.folders), (std::vector<std::string>{shelf.dir.file("rel.quirel")}));
}

TEST(BookLists, PathEqualityAndNames) {
  EXPECT_TRUE(same_path("/b//x/./a.quirel", "/b/x/a.quirel"));
  EXPECT_TRUE(same_path("/b/x/", "/b/x"));
  EXPECT_FALSE(same_path("/b/x/A.quirel", "/b/x/a.quirel"));
  EXPECT_FALSE(same_path("b/x", "/b/x"));
  // Dot-dot is not folded: if /b were a symbolic link, its parent need not be the root.
  EXPECT_FALSE(same_path("/b/../a", "/a"));
  struct Case {
    const char* path;
    const char* name;
  } names[] = {{"/b/Night.quirel", "Night"}, {"/b/a.b.quirel", "a.b"}, {"/b/README", "README"},
               {"/b/.quirel", ".quirel"},    {"/", "Untitled"},         {"/b/..", "Untitled"}};
  // Only the last suffix is cut, a name that is nothing but a suffix stays whole, and a path
  // without a file name gives "Untitled".
  for (const auto& n : names) EXPECT_EQ(recent_name(n.path), n.name) << n.path;
}

TEST(BookLists, BookLastPrefersTheWindowsOwnBook) {
  Harness h;
  Shelf shelf;
  std::string a = shelf.book("a.quirel"), b = shelf.book("b.quirel");
  EXPECT_TRUE(h.call("book_last").value.is_null());
  remember_book(h.ctx.folders, a);
  EXPECT_EQ(h.call("book_last").value, a);
  // Another window holding the last book: a new window starts empty.
  h.ctx.open.assign_book("book-1", a);
  EXPECT_TRUE(h.call("book_last", Json::object(), "book-2").value.is_null());
  // A window given a book answers that one, whatever the file says.
  h.ctx.open.assign_book("book-2", b);
  EXPECT_EQ(h.call("book_last", Json::object(), "book-2").value, b);
}

TEST(BookLists, BookCloseForgetsTheLastBookOnlyWhenItIsThisOne) {
  Harness h;
  Shelf shelf;
  std::string a = shelf.book("a.quirel"), b = shelf.book("b.quirel");
  auto last = *last_book_file(h.ctx.folders);
  // Sets the window's entry directly, so the one-byte files never have to open as books.
  auto open_in = [&](const std::string& window, const std::string& path) {
    h.ctx.open.books([&](WindowBooks& t) { t.open_books[window] = {path, "id"}; });
  };

  remember_book(h.ctx.folders, a);
  open_in("main", b);
  ASSERT_TRUE(h.call("book_close").ok);
  EXPECT_TRUE(std::filesystem::exists(last));

  // The same book under another spelling is this one.
  open_in("main", shelf.dir.path().string() + "/./a.quirel");
  ASSERT_TRUE(h.call("book_close").ok);
  EXPECT_FALSE(std::filesystem::exists(last));
  EXPECT_TRUE(h.ctx.open.books([](WindowBooks& t) { return t.open_books.empty(); }));

  // A window with no book open puts down whatever was last.
  remember_book(h.ctx.folders, b);
  ASSERT_TRUE(h.call("book_close").ok);
  EXPECT_FALSE(std::filesystem::exists(last));
  EXPECT_TRUE(h.call("book_close").ok);
}

TEST(BookLists, WithoutADataFolderNothingIsKept) {
  Harness h;
  Shelf shelf;
  std::string a = shelf.book("a.quirel");
  h.ctx.folders.data.clear();
  remember_book(h.ctx.folders, a);
  EXPECT_FALSE(recent_books_file(h.ctx.folders));
  EXPECT_EQ(h.call("book_recent").value.dump(), "[]");
  EXPECT_TRUE(h.call("book_last").value.is_null());
  // The window's own book is held in memory, so book_last can answer it with no data folder.
  h.ctx.open.assign_book("main", a);
  EXPECT_EQ(h.call("book_last").value, a);
  EXPECT_TRUE(h.call("book_close").ok);
}

}  // namespace
}  // namespace quirel
