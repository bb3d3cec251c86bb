/*
 * Drives the commands that describe, edit, copy and reveal an open book, each called by name
 * through a harness as if from a given window. Most tests start from OpenBook, which creates a
 * real book in a temporary folder and opens it. They then compare the command's answer with what
 * the file and its folder really hold, read back separately from the command under test. States
 * that the commands themselves refuse to produce are set up with plain SQL on the open book.
 * Refusals are compared by their exact text, and usually followed by a check that nothing on disk
 * changed.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "book_lock.h"
#include "commands/router.h"
#include "support/folder_names.h"
#include "support/db_fixture.h"
#include "support/harness.h"

namespace quirel {
namespace {

using testing::names_in;

using testing::file_bytes;
using testing::Harness;
using testing::rows_of;
using testing::TempDir;

// The shape of a version 4 UUID in lower case: the third group starts with 4, the fourth with 8,
// 9, a or b. There are no anchors, so use it with regex_match, which has to match the whole
// string.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

std::string meta(const std::string& path, const std::string& key) {
  auto rows = rows_of(path, "SELECT v FROM meta WHERE k = '" + key + "'");
  return rows.empty() ? "<none>" : rows[0][0];
}

// Lists the keys in the order the answer carries them, so a comparison with a vector also fixes
// their order.
std::vector<std::string> keys_of(const OrderedJson& object) {
  std::vector<std::string> keys;
  for (auto& [k, _] : object.items()) keys.push_back(k);
  return keys;
}

// `path` is initialised from `dir`, so `dir` must stay declared before it.
struct OpenBook {
  Harness h;
  TempDir dir;
  std::string path = dir.file("night.quirel");

  // Uses EXPECT because a constructor cannot hold the `return` that ASSERT needs. After a failed
  // set-up the test body therefore still runs, and its later failures may only be consequences.
  explicit OpenBook(const std::string& window = "main") {
    EXPECT_TRUE(h.call("book_create", {{"path", path}, {"title", "Night Book"}}, window).ok);
    auto opened = h.call("book_open", {{"path", path}}, window);
    EXPECT_TRUE(opened.ok) << opened.error;
  }

  // Works on the book held by "main", whatever window the constructor was given. A failed ASSERT
  // leaves this helper only; the calling test goes on.
  void raw(const std::string& sql) {
    auto guard = h.ctx.open.with_book("main");
    ASSERT_TRUE(guard);
    ASSERT_TRUE(guard->db().exec(sql)) << sql;
  }
};

// Besides the error text, this checks that a refused command had no effect: nothing was shown to
// the file manager and no copy appeared.
TEST(Details, EveryCommandNeedsABook) {
  Harness h;
  TempDir dir;
  for (const char* name : {"book_facts", "book_details", "reveal_book"}) {
    EXPECT_EQ(h.call(name).error, "No book open.") << name;
  }
  // The arguments here are well formed, so the missing book is the only thing left to refuse.
  EXPECT_EQ(h.call("set_book_details", {{"details", {{"title", "X"}}}}).error, "No book open.");
  EXPECT_EQ(h.call("copy_book", {{"to", dir.file("copy.quirel")}}).error, "No book open.");
  EXPECT_TRUE(h.opener.revealed.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("copy.quirel")));
}

TEST(Details, ReadAndWriteOnlyTheSixLabels) {
  OpenBook b;
  auto fresh = b.h.call("book_details");
  ASSERT_TRUE(fresh.ok) << fresh.error;
  // Labels never filled in read as empty text rather than being left out. Ordered JSON compares
  // the order of keys as well.
  EXPECT_EQ(fresh.value, OrderedJson::parse(R"({"title":"Night Book","author":"","byline":"","email":"",
                                                "address":"","dropcap":""})"));

  // Three of these are real labels. `format` and `book_id` are rows the program itself depends on,
  // and `Author` differs from the label by one capital. The call succeeds and passes over those
  // three without an error.
  auto set = b.h.call("set_book_details", {{"details",
                                            {{"title", "X"},
                                             {"format", "Y"},
                                             {"book_id", "stolen"},
                                             {"Author", "wrong case"},
                                             {"address", "1 Lane\nTown"},
                                             {"email", ""}}}});
  ASSERT_TRUE(set.ok) << set.error;
  EXPECT_TRUE(set.value.is_null());
  // Read from the file, because book_details would not show these two rows even if they had been
  // overwritten.
  EXPECT_EQ(meta(b.path, "format"), "quirel-book");
  EXPECT_NE(meta(b.path, "book_id"), "stolen");
  EXPECT_EQ(meta(b.path, "email"), "");  // an empty value is a row, not a deletion
  auto after = b.h.call("book_details");
  EXPECT_EQ(after.value["title"], "X");
  EXPECT_EQ(after.value["author"], "");
  EXPECT_EQ(after.value["address"], "1 Lane\nTown");
  EXPECT_EQ(after.value["email"], "");

  // A value that is not text refuses the whole call.
  auto refused = b.h.call("set_book_details", {{"details", {{"title", "Never"}, {"author", 5}}}});
  // The valid title stands before the bad author in the request, so a title written ahead of the
  // check would be caught by the last read of this group.
  EXPECT_EQ(refused.error,
            "invalid args `details` for command `set_book_details`: invalid type: integer `5`, expected a string");
  // Two bare strings in braces become a JSON array, not an object with one key, hence "sequence"
  // in the text.
  EXPECT_EQ(b.h.call("set_book_details", {{"details", {"title", "X"}}}).error,
            "invalid args `details` for command `set_book_details`: invalid type: sequence, expected a map");
  EXPECT_EQ(meta(b.path, "title"), "X");

  // An empty map is a valid request that changes nothing; the whole table is compared, not only
  // the labels.
  auto before = rows_of(b.path, "SELECT k, v FROM meta ORDER BY k");
  EXPECT_TRUE(b.h.call("set_book_details", {{"details", Json::object()}}).ok);
  EXPECT_EQ(rows_of(b.path, "SELECT k, v FROM meta ORDER BY k"), before);

  // A stored value that is not text reads as the empty text.
  b.raw("UPDATE meta SET v = CAST('blob' AS BLOB) WHERE k = 'title'");
  // The cast stores a BLOB in the title row, so the row exists but has the wrong type.
  EXPECT_EQ(b.h.call("book_details").value["title"], "");
}

TEST(Details, FactsComeFromTheFileSystemAndTheFile) {
  OpenBook b;
  auto facts = b.h.call("book_facts");
  ASSERT_TRUE(facts.ok) << facts.error;
  EXPECT_EQ(keys_of(facts.value), (std::vector<std::string>{"path", "bytes", "schemaVersion", "created", "modified"}));
  EXPECT_EQ(facts.value["path"], b.path);
  EXPECT_EQ(facts.value["bytes"].get<std::uint64_t>(), std::filesystem::file_size(b.path));
  EXPECT_EQ(facts.value["schemaVersion"], 3);
  // Not every file system records when a file was created, so null is accepted as well as a
  // number.
  EXPECT_TRUE(facts.value["created"].is_null() || facts.value["created"].is_number_unsigned());
  struct stat st {};
  ASSERT_EQ(::stat(b.path.c_str(), &st), 0);
  // Milliseconds since 1970, with the rest of the nanoseconds cut off: 5 s and 250999999 ns give
  // 5250.
  EXPECT_EQ(facts.value["modified"].get<std::uint64_t>(),
            static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);

  // A version that is not a number reads as 0 and does not fail the command. This write comes
  // before the time is set back, since writing to the file afterwards would bring its modified
  // time forward again.
  b.raw("UPDATE meta SET v = 'abc' WHERE k = 'schema_version'");
  const struct timespec old_times[2] = {{-86400, 0}, {-86400, 0}};  // 31 December 1969
  ASSERT_EQ(::utimensat(AT_FDCWD, b.path.c_str(), old_times, 0), 0);
  auto old = b.h.call("book_facts");
  ASSERT_TRUE(old.ok) << old.error;
  EXPECT_EQ(old.value["schemaVersion"], 0);
  EXPECT_TRUE(old.value["modified"].is_null());

  // The file gone from under the window: the file system's own words.
  std::filesystem::remove(b.path);
  // Removing the name does not close the file on Linux, so the window still has its book and the
  // answer is not "No book open."
  auto gone = b.h.call("book_facts");
  EXPECT_EQ(gone.error, "No such file or directory (os error 2)");
}

TEST(Details, CopiesGetTheirOwnIdAndPointAtTheBookTheyCameFrom) {
  OpenBook b;
  // A row outside `meta`, to show that a copy carries the other tables too.
  b.raw("INSERT INTO reading_marks (id, paragraph_id, at) VALUES ('m1', 'p', 'now')");
  std::string source_id = meta(b.path, "book_id");
  // The capitals are deliberate: the ending is accepted in either case and the name is kept as
  // given.
  std::string first = b.dir.file("first.QUIREL");
  auto copied = b.h.call("copy_book", {{"to", first}});
  ASSERT_TRUE(copied.ok) << copied.error;
  EXPECT_TRUE(copied.value.is_null());
  std::string first_id = meta(first, "book_id");
  EXPECT_TRUE(std::regex_match(first_id, kUuid)) << first_id;
  EXPECT_NE(first_id, source_id);
  EXPECT_EQ(meta(first, "original_id"), source_id);
  EXPECT_EQ(meta(first, "title"), "Night Book");
  EXPECT_EQ(rows_of(first, "SELECT id FROM reading_marks"), (std::vector<std::vector<std::string>>{{"m1"}}));
  EXPECT_EQ(rows_of(first, "SELECT id FROM paragraphs"), rows_of(b.path, "SELECT id FROM paragraphs"));
  // The window stays in its own book.
  EXPECT_EQ(b.h.call("book_path").value, b.path);
  EXPECT_EQ(meta(b.path, "book_id"), source_id);
  EXPECT_EQ(meta(b.path, "original_id"), "<none>");

  // A copy of the copy, made from the window that has the copy open.
  ASSERT_TRUE(b.h.call("book_open", {{"path", first}}, "book-1").ok);
  std::string second = b.dir.file("second.quirel");
  ASSERT_TRUE(b.h.call("copy_book", {{"to", second}}, "book-1").ok);
  // `original_id` names the direct parent, not the first book in the chain: here the id of
  // `first`, although `first` itself came from the night book.
  EXPECT_EQ(meta(second, "original_id"), first_id);
  EXPECT_NE(meta(second, "book_id"), first_id);

  // Over a book no window has open: replaced, with a fresh identity.
  ASSERT_TRUE(b.h.call("copy_book", {{"to", second}}).ok);
  EXPECT_EQ(meta(second, "original_id"), source_id);
  EXPECT_EQ(names_in(b.dir.path()), (std::vector<std::string>{"first.QUIREL", "night.quirel", "second.quirel"}));
}

TEST(Details, CopyTargetsThatAreRefused) {
  OpenBook b;
  // The open book's own path with only its file name in capitals: the last 12 characters,
  // "night.quirel", are cut off and replaced.
  std::string upper = b.path.substr(0, b.path.size() - std::string("night.quirel").size()) + "NIGHT.quirel";
  // Only the last ending counts, so ".quirel.bak" fails, and a bare ".quirel" is a name without an
  // ending. The other two cases name the open book, once exactly and once in other letter case.
  struct Case {
    std::string to;
    std::string error;
  } cases[] = {
      {b.dir.file("copy.quirel.bak"), "Copy must be saved as .quirel."},
      {b.dir.file(".quirel"), "Copy must be saved as .quirel."},
      {b.path, "That book is open. Choose another name."},
      {upper, "That book is open. Choose another name."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(b.h.call("copy_book", {{"to", c.to}}).error, c.error) << c.to;
  }
  // Where file names are case-sensitive, NIGHT.quirel would be a second file, so this listing
  // would show it.
  EXPECT_EQ(names_in(b.dir.path()), (std::vector<std::string>{"night.quirel"}));
  EXPECT_EQ(b.h.call("copy_book", {{"to", 7}}).error,
            "invalid args `to` for command `copy_book`: invalid type: integer `7`, expected a string");
}

TEST(Details, ACopyNeverReplacesABookAnotherProgramHasOpen) {
  OpenBook b;
  std::string target = b.dir.file("theirs.quirel");
  {
    // The inner block closes the stream, so the bytes are in the file before the lock is taken and
    // the copy is tried.
    std::ofstream out(target, std::ios::binary);
    out << "a book Threshel is writing in";
  }
  // Held the way Threshel or another copy of Quirel holds a book it has open.
  auto held = platform::BookLock::acquire(target);
  ASSERT_TRUE(held);
  EXPECT_EQ(b.h.call("copy_book", {{"to", target}}).error, "That book is open. Choose another name.");
  EXPECT_EQ(file_bytes(target), "a book Threshel is writing in");
  EXPECT_EQ(names_in(b.dir.path()), (std::vector<std::string>{"night.quirel", "theirs.quirel"}));

  // Once it is put down there, the copy goes ahead.
  held.reset();
  // The target's old content is not a book at all; once the lock is gone it is replaced all the
  // same.
  auto copied = b.h.call("copy_book", {{"to", target}});
  ASSERT_TRUE(copied.ok) << copied.error;
  EXPECT_EQ(meta(target, "title"), "Night Book");
}

TEST(Details, AFailingCopyLeavesTheTargetAsItWas) {
  OpenBook b;
  std::string target = b.dir.file("precious.quirel");
  {
    std::ofstream out(target, std::ios::binary);
    out << "the writer's other book";
  }
  // The copy is made but cannot be given a new identity.
  b.raw("DELETE FROM meta WHERE k = 'book_id'");
  EXPECT_EQ(b.h.call("copy_book", {{"to", target}}).error, "Cannot copy \u2014 book has no ID.");
  EXPECT_EQ(file_bytes(target), "the writer's other book");
  EXPECT_EQ(names_in(b.dir.path()), (std::vector<std::string>{"night.quirel", "precious.quirel"}));

  // The copy's own checks refuse it: here its format is another kind's.
  b.raw("INSERT OR REPLACE INTO meta (k, v) VALUES ('book_id', 'x'), ('format', 'quirel-proof')");
  EXPECT_EQ(b.h.call("copy_book", {{"to", target}}).error, "Not a book \u2014 this file is a reading copy.");
  EXPECT_EQ(file_bytes(target), "the writer's other book");
  EXPECT_EQ(names_in(b.dir.path()), (std::vector<std::string>{"night.quirel", "precious.quirel"}));

  // The bytes cannot be written at all.
  auto missing = b.h.call("copy_book", {{"to", b.dir.file("no-folder/copy.quirel")}});
  EXPECT_EQ(missing.error, "No such file or directory (os error 2)");
}

// The harness's opener records the paths it is asked to show. Text set in `fail` makes it report
// that reason, which the command puts after its own words.
TEST(Details, RevealShowsTheBookInTheFileManager) {
  OpenBook b;
  auto shown = b.h.call("reveal_book");
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_EQ(b.h.opener.revealed, (std::vector<std::string>{b.path}));
  b.h.opener.fail = "no file manager";
  EXPECT_EQ(b.h.call("reveal_book").error, "Could not open the file manager: no file manager");
}

}  // namespace
}  // namespace quirel
