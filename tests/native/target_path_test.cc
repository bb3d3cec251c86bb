#include <gtest/gtest.h>

#include <fstream>

#include "book/target_path.h"
#include "support/harness.h"

namespace quirel {
namespace {

using testing::TempDir;

TEST(RequireExtension, AcceptsOnlyTheOperationsExtensions) {
  struct Case {
    std::string path;
    bool accepted;
  } cases[] = {
      {"/b/novel.quirel", true},  {"/b/NOVEL.QUIREL", true}, {"/b/a.b.quirel", true},
      {"/b/copy.quirel.bak", false}, {"/b/novel", false},      {"/b/.quirel", false},
      {"/b/novel.", false},          {"/b.quirel/novel", false}, {"", false},
  };
  for (const auto& c : cases) {
    auto r = require_extension(c.path, {"quirel"}, "Book");
    EXPECT_EQ(r.ok(), c.accepted) << c.path;
    if (!r) {
      EXPECT_EQ(r.error().text(), "Book must be saved as .quirel.") << c.path;
    }
  }
  EXPECT_EQ(require_extension("/x/a.txt", {"proof"}, "Reading copy").error().text(),
            "Reading copy must be saved as .proof.");
  EXPECT_EQ(require_extension("/x/a.txt", {"docx", "pdf"}, "Export").error().text(),
            "Export must be saved as .docx or .pdf.");
  EXPECT_EQ(require_extension("/x/a.txt", {"docx", "pdf", "epub"}, "Export").error().text(),
            "Export must be saved as .docx, .pdf or .epub.");
  EXPECT_TRUE(require_extension("/x/a.EPub", {"docx", "pdf", "epub"}, "Export"));
}

TEST(RefuseOpenTarget, RefusesABookAnyWindowHolds) {
  TempDir dir;
  std::string book = dir.file("a.quirel"), given = dir.file("given.quirel");
  std::ofstream(book) << "x";
  Open open;
  EXPECT_TRUE(refuse_open_target(open, book));
  open.books([&](WindowBooks& t) { t.open_books["main"] = {book, "id"}; });
  // The calling window counts, and so does another spelling of the file.
  EXPECT_EQ(refuse_open_target(open, dir.path().string() + "/./a.quirel").error().text(),
            "That book is open. Choose another name.");
  // Only given to a window, not opened yet: still refused. For a file that
  // does not exist, letter case does not make it another one.
  open.assign_book("book-1", given);
  EXPECT_FALSE(refuse_open_target(open, dir.file("GIVEN.quirel")));
  EXPECT_TRUE(refuse_open_target(open, dir.file("other.quirel")));
}

}  // namespace
}  // namespace quirel
