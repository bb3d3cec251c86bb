/*
 * Runs the reading copy commands and checks both their answers and the SQLite files they leave on
 * disk. Cases start from a saved copy of one small sample book, then read it, mark it or make a
 * new book from it, and look into the tables directly. The order of calls matters: a copy has to
 * be saved before it can be read, and a window has to have read one before it can put or drop
 * marks. Refusals are compared by their exact text, often followed by a listing of the folder to
 * show that nothing was left behind. The last test sends the same steps through the program itself
 * instead of the in-process harness.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "commands/router.h"
#include "proof/copy_file.h"
#include "support/folder_names.h"
#include "support/db_fixture.h"
#include "support/harness.h"
#include "support/headless.h"

namespace quirel {
namespace {

using testing::names_in;

using testing::build_file;
using testing::column_of;
using testing::file_bytes;
using testing::Harness;
using testing::rows_of;
using testing::TempDir;

using Rows = std::vector<std::vector<std::string>>;

// The lower-case form of a random UUID: the third group starts with the version digit 4, the
// fourth with 8, 9, a or b.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// Two chapters: the first with a scene of two paragraphs (one emphasised,
// both claiming parents) and a scene without paragraphs; the second empty.
Json sample_book() {
  // Several values are here to be changed by a save: the parents and the word target of 900 are
  // dropped, and the mark's keys, out of order here, come back sorted. The null marks and the
  // empty scene and chapter have to survive as they are.
  return Json::parse(R"({
    "id": "book-1", "title": "The Sea",
    "chapters": [
      {"id": "c1", "title": "One", "dropCap": 3, "wordTarget": 900, "scenes": [
        {"id": "s1", "title": "Shore", "paragraphs": [
          {"id": "p1", "text": "Waves came in.", "parents": ["old"],
           "marks": [{"type": "em", "to": 5, "from": 0}]},
          {"id": "p2", "text": "Then more.", "parents": ["p1"], "marks": null}]},
        {"id": "s2", "title": "", "paragraphs": []}]},
      {"id": "c2", "title": "Two", "dropCap": 0, "wordTarget": 0, "scenes": []}]
  })");
}

// The negative atSeq shows that the number is kept with its sign; it comes back as -5 in both the
// header row and the answers.
Json save_args(const std::string& to, Json book = sample_book()) {
  return {{"to", to}, {"book", std::move(book)}, {"reader", "Ann"}, {"draft", "Second"},
          {"byline", "by B. Writer"}, {"atSeq", -5}};
}

// Takes ordered JSON because the tests compare the order of the keys too, which a sorted object
// would lose.
std::vector<std::string> keys_of(const OrderedJson& object) {
  std::vector<std::string> keys;
  for (auto& [k, _] : object.items()) keys.push_back(k);
  return keys;
}

// A mark on the whole of paragraph p1, with no range or quote. Tests that need a second version
// change single fields of it.
Json a_mark(const std::string& id, const std::string& note) {
  return {{"id", id}, {"paragraphId", "p1"}, {"note", note}, {"by", "Ann"}, {"pass", "d1"}, {"done", false},
          {"at", "2026-01-02T03:04:05.000Z"}, {"atSeq", 7}, {"kind", "note"}, {"from", nullptr},
          {"to", nullptr}, {"quote", ""}, {"text", ""}, {"before", ""}, {"after", ""}};
}

struct Copies : ::testing::Test {
  Harness h;
  TempDir dir;

  // gtest's ASSERT macros can only be used in functions that return void, so a failed save is
  // reported here with EXPECT and the test carries on with the path.
  std::string save(const std::string& name, Json book = sample_book()) {
    std::string path = dir.file(name);
    auto saved = h.call("save_proof", save_args(path, std::move(book)));
    EXPECT_TRUE(saved.ok) << saved.error;
    return path;
  }
};

TEST_F(Copies, ACopyIsTheBooksTablesCutDownWithTenHeaderRows) {
  std::string path = dir.file("sea.proof");
  auto saved = h.call("save_proof", save_args(path));
  ASSERT_TRUE(saved.ok) << saved.error;
  std::string delivery = saved.value.get<std::string>();
  EXPECT_TRUE(std::regex_match(delivery, kUuid)) << delivery;

  auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(db);
  // In delete mode SQLite needs no -wal or -shm file beside the database, so the copy stands as
  // one file.
  EXPECT_EQ(column_of(*db, "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
  EXPECT_EQ(column_of(*db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"chapters", "meta", "paragraphs", "reading_marks", "scenes"}));
  // SQLite's automatic indexes for keys have no SQL text, so this condition leaves just the ones
  // created by name.
  EXPECT_EQ(column_of(*db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
            (std::vector<std::string>{"idx_paragraphs_scene", "idx_reading_marks_paragraph", "idx_scenes_chapter"}));
  const std::pair<std::string, std::vector<std::string>> columns[] = {
      {"meta", {"k", "v"}},
      {"chapters", {"id", "title", "position", "drop_cap", "word_target"}},
      {"scenes", {"id", "chapter_id", "position", "title"}},
      {"paragraphs", {"id", "scene_id", "position", "text", "parents", "marks"}},
      {"reading_marks", {"id", "paragraph_id", "note", "who", "pass", "done", "at", "at_seq", "kind", "from_at",
                         "to_at", "quote", "text", "before_text", "after_text"}},
  };
  // The table's columns are listed in the order they were declared, so a column that moved fails
  // as well as one that is missing. The SELECT * checks below rely on that order.
  for (const auto& [table, names] : columns) {
    EXPECT_EQ(column_of(*db, "SELECT name FROM pragma_table_info('" + table + "')"), names) << table;
  }

  Rows meta = rows_of(*db, "SELECT k, v FROM meta ORDER BY rowid");
  // Has to stop the test when it fails, since the next line reads the tenth row.
  ASSERT_EQ(meta.size(), 10u);
  // The time of saving cannot be known beforehand, so it is taken from the row itself to compare
  // the other nine; its form is checked separately below.
  std::string made = meta[9][1];
  EXPECT_EQ(meta, (Rows{{"format", "quirel-proof"}, {"schema_version", "3"}, {"book_id", "book-1"},
                        {"title", "The Sea"}, {"byline", "by B. Writer"}, {"draft", "Second"}, {"reader", "Ann"},
                        {"delivery", delivery}, {"at_seq", "-5"}, {"made", made}}));
  // The fraction may be absent or have three, six or nine digits, and the offset is written as
  // +00:00, not as Z.
  EXPECT_TRUE(std::regex_match(made, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << made;

  // The first chapter keeps its drop cap of 3, but its word target of 900 arrives as 0.
  EXPECT_EQ(rows_of(*db, "SELECT * FROM chapters ORDER BY position"),
            (Rows{{"c1", "One", "0", "3", "0"}, {"c2", "Two", "1", "0", "0"}}));
  // Positions count from 0 in list order. The second scene is kept although it has neither title
  // nor paragraphs.
  EXPECT_EQ(rows_of(*db, "SELECT * FROM scenes ORDER BY position"),
            (Rows{{"s1", "c1", "0", "Shore"}, {"s2", "c1", "1", ""}}));
  // Both lists of parents come out empty, and missing marks are stored as NULL, not as an empty
  // list.
  EXPECT_EQ(rows_of(*db, "SELECT * FROM paragraphs ORDER BY position"),
            (Rows{{"p1", "s1", "0", "Waves came in.", "[]", R"([{"from":0,"to":5,"type":"em"}])"},
                  {"p2", "s1", "1", "Then more.", "[]", "NULL"}}));
  EXPECT_TRUE(rows_of(*db, "SELECT * FROM reading_marks").empty());
}

// The fraction is written in milliseconds, microseconds or nanoseconds, whichever is the coarsest
// that loses nothing. 120 ms gives .120 with its zero kept, 5 microseconds gives .000005, and a
// whole second gives no point at all.
TEST(CopyMade, ShowsAFractionOnlyWhenThereIsOneInTheShortestWholeUnit) {
  using namespace std::chrono;
  const auto base = sys_days{year{2026} / 3 / 14} + hours{9} + minutes{26} + seconds{53};
  const std::pair<nanoseconds, std::string> cases[] = {
      {nanoseconds{0}, "2026-03-14T09:26:53+00:00"},
      {milliseconds{120}, "2026-03-14T09:26:53.120+00:00"},
      {microseconds{5}, "2026-03-14T09:26:53.000005+00:00"},
      {nanoseconds{123456789}, "2026-03-14T09:26:53.123456789+00:00"},
  };
  for (const auto& [fraction, text] : cases) {
    // The nine-digit case needs a system_clock that ticks in nanoseconds, as libstdc++'s does; a
    // coarser one would lose the last digits in this cast.
    EXPECT_EQ(proof::made_text(time_point_cast<system_clock::duration>(base + fraction)), text);
  }
}

TEST_F(Copies, SavingRefusesBeforeWritingAnything) {
  // The books live in a folder of their own, so that the copies' folder can be expected to be
  // quite empty after the refusals.
  TempDir books;
  std::string open_book = books.file("held.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", open_book}, {"title", "Held"}}).ok);
  ASSERT_TRUE(h.call("book_open", {{"path", open_book}}).ok);

  const std::string bridge = "invalid args `atSeq` for command `save_proof`: ";
  // The second case names a book that is open, yet the answer is about the ending: the name is
  // judged first. The number in the fourth is 2^64 - 1, which fits an unsigned 64-bit integer but
  // not a signed one.
  const std::pair<Json, std::string> cases[] = {
      {save_args(dir.file("Copy.proof.txt")), "Reading copy must be saved as .proof."},
      {save_args(open_book), "Reading copy must be saved as .proof."},
      {[&] { auto a = save_args(dir.file("x.proof")); a["atSeq"] = 1.5; return a; }(),
       bridge + "invalid type: floating point `1.5`, expected i64"},
      {[&] { auto a = save_args(dir.file("x.proof")); a["atSeq"] = 18446744073709551615u; return a; }(),
       bridge + "invalid value: integer `18446744073709551615`, expected i64"},
      {[&] { auto a = save_args(dir.file("x.proof")); a.erase("reader"); return a; }(),
       "invalid args `reader` for command `save_proof`: command save_proof missing required key reader"},
  };
  for (const auto& [args, text] : cases) EXPECT_EQ(h.call("save_proof", args).error, text) << args.dump();
  EXPECT_TRUE(names_in(dir.path()).empty());

  // A name that leads to a held book.
  std::string linked = books.file("held-too.proof");
  // The link's own name ends in .proof and so passes the check of the ending. The refusal shows
  // that the link is followed to the file it leads to.
  std::filesystem::create_symlink(open_book, linked);
  EXPECT_EQ(h.call("save_proof", save_args(linked)).error, "That book is open. Choose another name.");

  // The ending is matched without regard to case.
  auto upper = h.call("save_proof", save_args(dir.file("Copy.PROOF")));
  EXPECT_TRUE(upper.ok) << upper.error;
}

TEST_F(Copies, AFailedSaveLeavesTheEarlierCopyAsItWasAndNoSideFile) {
  std::string path = save("sea.proof");
  ASSERT_TRUE(h.call("copy_read", {{"path", path}}).ok);
  // The mark makes the earlier copy differ from a freshly saved one, so the comparison of bytes
  // below would notice a replacement.
  ASSERT_TRUE(h.call("copy_mark_put", {{"mark", a_mark("m1", "keep me")}}).ok);
  const std::string before = file_bytes(path);

  Json twice = sample_book();
  // Both paragraphs of the first scene now have the id p1, which makes the save fail.
  twice["chapters"][0]["scenes"][0]["paragraphs"][1]["id"] = "p1";
  EXPECT_FALSE(h.call("save_proof", save_args(path, twice)).ok);
  EXPECT_EQ(file_bytes(path), before);
  EXPECT_FALSE(h.call("save_proof", save_args(dir.file("new.proof"), twice)).ok);
  // Neither new.proof nor a half-written file under another name may remain.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"sea.proof"});

  // A folder where the copy should go cannot be replaced.
  std::filesystem::create_directory(dir.file("folder.proof"));
  // 21 is EISDIR on Linux; the system's own message reaches the caller.
  EXPECT_EQ(h.call("save_proof", save_args(dir.file("folder.proof"))).error, "Is a directory (os error 21)");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder.proof", "sea.proof"}));

  // A save that succeeds keeps nothing of the earlier copy, its marks neither.
  save("sea.proof");
  // The mark put above is gone, because the new save replaced the whole file and did not merge
  // into it.
  EXPECT_EQ(h.call("proof_marks", {{"path", path}}).value["says"]["marks"], 0);
}

TEST_F(Copies, ProofMarksReadsAnyCopyWhateverItsNameAndCopyReadWantsProof) {
  std::string path = save("sea.proof");
  auto empty = h.call("proof_marks", {{"path", path}});
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(keys_of(empty.value), (std::vector<std::string>{"says", "marks"}));
  EXPECT_EQ(keys_of(empty.value["says"]), (std::vector<std::string>{"bookId", "title", "byline", "draft", "reader",
                                                                     "delivery", "atSeq", "made", "marks"}));
  EXPECT_EQ(empty.value["says"]["atSeq"], -5);
  EXPECT_EQ(empty.value["says"]["marks"], 0);
  EXPECT_EQ(empty.value["marks"], OrderedJson::array());

  // The same bytes under another ending: proof_marks accepts them, copy_read refuses by the name.
  std::string text = dir.file("sea.txt");
  std::filesystem::copy_file(path, text);
  EXPECT_TRUE(h.call("proof_marks", {{"path", text}}).ok);
  EXPECT_EQ(h.call("copy_read", {{"path", text}}).error, "Reading copy must be saved as .proof.");

  std::string book = dir.file("book.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", book}, {"title", "B"}}).ok);
  // The refusal names the format found in the file, which for a book is quirel-book.
  EXPECT_EQ(h.call("proof_marks", {{"path", book}}).error, "Not a reading copy \u2014 this file is a quirel-book.");

  // Nothing but a regular file is opened, and a NUL never shortens the path.
  std::string pipe = dir.file("pipe.proof");
  // Opening a pipe for reading waits until someone writes to it, so a command that opened this one
  // would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(h.call("proof_marks", {{"path", pipe}}).error, "Not a Quirel reading copy.");
  EXPECT_EQ(h.call("proof_marks", {{"path", dir.path().string()}}).error, "Not a Quirel reading copy.");
  EXPECT_EQ(h.call("proof_marks", {{"path", "/dev/null"}}).error, "Not a Quirel reading copy.");
  // Code that took this as a C string would stop at the NUL and find the real copy. The error has
  // to carry the whole name, NUL and "x" included.
  const std::string cut = path + std::string(1, '\0') + "x";
  EXPECT_EQ(h.call("proof_marks", {{"path", cut}}).error, cut + " not found.");
}

TEST_F(Copies, CopyReadAnswersTheBookAndHeaderAndUntitledWithoutATitleRow) {
  std::string path = save("sea.Proof");
  // Changes the header behind the program's back: no title row, and a sequence number with a plus
  // sign, which has to be read as 7.
  build_file(path, "DELETE FROM meta WHERE k = 'title'; UPDATE meta SET v = '+7' WHERE k = 'at_seq';");
  auto read = h.call("copy_read", {{"path", path}});
  ASSERT_TRUE(read.ok) << read.error;
  // The header fields are named as in proof_marks but stand in another order, with the book first
  // and without a separate title or id.
  EXPECT_EQ(keys_of(read.value), (std::vector<std::string>{"book", "reader", "delivery", "atSeq", "draft", "byline",
                                                            "made", "path", "marks"}));
  EXPECT_EQ(read.value["book"]["id"], "book-1");
  EXPECT_EQ(read.value["book"]["title"], "Untitled");
  EXPECT_EQ(read.value["book"]["chapters"].size(), 2u);
  EXPECT_EQ(read.value["book"]["chapters"][0]["scenes"][0]["paragraphs"][1]["text"], "Then more.");
  EXPECT_EQ(read.value["atSeq"], 7);
  EXPECT_EQ(read.value["reader"], "Ann");
  EXPECT_EQ(read.value["path"], path);
}

TEST_F(Copies, MarksGoToTheCopyTheWindowWasLastShown) {
  std::string a = save("a.proof"), b = save("b.proof");
  // Both copies have just been saved, but saving does not open a copy in the window.
  EXPECT_EQ(h.call("copy_mark_put", {{"mark", a_mark("m", "x")}}).error, "No reading copy open in this window.");
  EXPECT_EQ(h.call("copy_mark_drop", {{"id", "m"}}).error, "No reading copy open in this window.");

  ASSERT_TRUE(h.call("copy_read", {{"path", a}}).ok);
  // The last argument names another window. The copy read by the first window does not count for
  // it.
  EXPECT_EQ(h.call("copy_mark_put", {{"mark", a_mark("m", "x")}}, "book-1").error,
            "No reading copy open in this window.");
  ASSERT_TRUE(h.call("copy_read", {{"path", b}}).ok);
  // A read that fails leaves the window on the copy it had.
  EXPECT_FALSE(h.call("copy_read", {{"path", dir.file("gone.proof")}}).ok);

  ASSERT_TRUE(h.call("copy_mark_put", {{"mark", a_mark("m", "first")}}).ok);
  // Same id, so this put changes the row instead of adding one. The paragraph, note, kind and
  // range take the new values, while at_seq keeps the 7 of the first put and the 99 is ignored.
  Json again = a_mark("m", "second");
  again["paragraphId"] = "p2";
  again["atSeq"] = 99;
  again["kind"] = "strike";
  again["from"] = 1;
  again["to"] = 4;
  ASSERT_TRUE(h.call("copy_mark_put", {{"mark", again}}).ok);
  // A copy's table is written as a book's: the paragraph goes with the place.
  EXPECT_EQ(rows_of(b, "SELECT id, paragraph_id, note, at_seq, kind, from_at, to_at FROM reading_marks"),
            (Rows{{"m", "p2", "second", "7", "strike", "1", "4"}}));
  // Copy a was read earlier in the same window, but b was read last, so a must not have been
  // touched.
  EXPECT_TRUE(rows_of(a, "SELECT id FROM reading_marks").empty());

  auto marks = h.call("proof_marks", {{"path", b}});
  EXPECT_EQ(marks.value["says"]["marks"], 1);
  EXPECT_EQ(marks.value["marks"][0]["note"], "second");

  // Dropping an id that no mark has is not an error.
  EXPECT_TRUE(h.call("copy_mark_drop", {{"id", "nobody"}}).value.is_null());
  EXPECT_TRUE(h.call("copy_mark_drop", {{"id", "m"}}).ok);
  EXPECT_TRUE(rows_of(b, "SELECT id FROM reading_marks").empty());

  std::filesystem::remove(b);
  EXPECT_EQ(h.call("copy_mark_put", {{"mark", a_mark("n", "x")}}).error, b + " not found.");
  // Another file under the same path is accepted without a new copy_read, so the window holds on
  // to the path even after a put has failed.
  std::filesystem::copy_file(dir.file("a.proof"), b);
  EXPECT_TRUE(h.call("copy_mark_put", {{"mark", a_mark("n", "x")}}).ok);
}

TEST_F(Copies, ANewBookFromACopyTakesItsWritingUnderANewId) {
  // A copy is read whatever its name.
  std::string copy = dir.file("sea.txt");
  std::filesystem::rename(save("sea.proof"), copy);
  // Another tool may leave parents in a copy; the new book starts clean.
  build_file(copy, "UPDATE paragraphs SET parents = '[\"p0\"]';");
  // The window is left on a different, marked copy. The new books are made from the file named in
  // the call, so this mark must not turn up in them.
  ASSERT_TRUE(h.call("copy_read", {{"path", save("marked.proof")}}).ok);
  ASSERT_TRUE(h.call("copy_mark_put", {{"mark", a_mark("m", "x")}}).ok);
  // Compared after both books are made, to show that the source is only read.
  const std::string before = file_bytes(copy);

  // One ending in capitals, which is accepted for books as it is for copies.
  std::string first = dir.file("First.QUIREL"), second = dir.file("second.quirel");
  auto made = h.call("book_from_copy", {{"copy", copy}, {"path", first}});
  ASSERT_TRUE(made.ok) << made.error;
  EXPECT_TRUE(made.value.is_null());
  // Made from a second window, so that the last book of each window can be told apart below.
  ASSERT_TRUE(h.call("book_from_copy", {{"copy", copy}, {"path", second}}, "book-1").ok);
  EXPECT_EQ(file_bytes(copy), before);

  std::string id1 = rows_of(first, "SELECT v FROM meta WHERE k = 'book_id'")[0][0];
  std::string id2 = rows_of(second, "SELECT v FROM meta WHERE k = 'book_id'")[0][0];
  EXPECT_TRUE(std::regex_match(id1, kUuid)) << id1;
  // Two books from one copy must not share an id, nor may either take over the id of the book the
  // copy came from.
  EXPECT_NE(id1, id2);
  EXPECT_NE(id1, "book-1");
  EXPECT_EQ(rows_of(first, "SELECT v FROM meta WHERE k IN ('format', 'title') ORDER BY k"),
            (Rows{{"quirel-book"}, {"The Sea"}}));
  // Chapter ids and drop caps are carried over; only the book's own id is new.
  EXPECT_EQ(rows_of(first, "SELECT id, drop_cap FROM chapters ORDER BY position"), (Rows{{"c1", "3"}, {"c2", "0"}}));
  EXPECT_EQ(rows_of(first, "SELECT id, text, parents, marks FROM paragraphs ORDER BY position"),
            (Rows{{"p1", "Waves came in.", "[]", R"([{"from":0,"to":5,"type":"em"}])"},
                  {"p2", "Then more.", "[]", "NULL"}}));
  // The new book starts without any history.
  EXPECT_TRUE(rows_of(first, "SELECT * FROM log").empty());
  EXPECT_TRUE(rows_of(first, "SELECT * FROM reading_marks").empty());

  // Each window is given its book, and the last one made is the last book.
  EXPECT_EQ(h.call("book_last").value, first);
  EXPECT_EQ(h.call("book_last", Json::object(), "book-1").value, second);
  // The list of recent books is shared by the windows and starts with the newest.
  EXPECT_EQ(h.call("book_recent").value[0]["path"], second);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"First.QUIREL", "marked.proof", "sea.txt", "second.quirel"}));
}

TEST_F(Copies, ANewBookTakesTheHeaderTitleWhenItHoldsWordsElseTheBooks) {
  // Spaces around a title are kept, and a title of three spaces comes through as those three
  // spaces. Only a missing row gives "Untitled".
  const std::pair<std::string, std::string> cases[] = {
      {"UPDATE meta SET v = '  The Sea  ' WHERE k = 'title'", "  The Sea  "},
      {"UPDATE meta SET v = '   ' WHERE k = 'title'", "   "},
      {"DELETE FROM meta WHERE k = 'title'", "Untitled"},
  };
  int n = 0;
  for (const auto& [sql, title] : cases) {
    std::string copy = save("c" + std::to_string(n) + ".proof");
    build_file(copy, sql);
    // The counter moves on here, after the copy's name has used it, so c0.proof becomes b0.quirel
    // and c1.proof becomes b1.quirel.
    std::string path = dir.file("b" + std::to_string(n++) + ".quirel");
    ASSERT_TRUE(h.call("book_from_copy", {{"copy", copy}, {"path", path}}).ok) << sql;
    EXPECT_EQ(rows_of(path, "SELECT v FROM meta WHERE k = 'title'"), Rows{{title}}) << sql;
  }
}

TEST_F(Copies, ANewBookIsNeverWrittenOverAnything) {
  std::string copy = save("sea.proof");
  std::filesystem::create_directory(dir.file("folder.quirel"));
  // A folder takes up a name just as a file does. The second case would overwrite the copy itself,
  // but is refused for its ending already.
  const std::pair<Json, std::string> cases[] = {
      {{{"copy", copy}, {"path", dir.file("folder.quirel")}},
       "A file with that name already exists. Choose another name."},
      {{{"copy", copy}, {"path", copy}}, "Book must be saved as .quirel."},
      {{{"copy", dir.file("none.proof")}, {"path", dir.file("n.quirel")}}, dir.file("none.proof") + " not found."},
  };
  for (const auto& [args, text] : cases) EXPECT_EQ(h.call("book_from_copy", args).error, text) << args.dump();
  // A missing source must not leave an empty n.quirel behind.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder.quirel", "sea.proof"}));
  // A refused attempt does not become the window's last book.
  EXPECT_TRUE(h.call("book_last").value.is_null());
}

// The whole road through the program itself: a copy made, read and marked
// from one window, then a book made from it, which that window then resumes.
TEST(CopiesHeadless, SaveReadMarkAndMakeABookThroughTheProgram) {
  TempDir dir;
  const std::string copy = dir.file("sea.proof"), book = dir.file("from-copy.quirel");
  Json save = {{"id", 1}, {"command", "save_proof"}, {"args", save_args(copy)}};
  Json read = {{"id", 2}, {"command", "copy_read"}, {"args", {{"path", copy}}}};
  Json put = {{"id", 3}, {"command", "copy_mark_put"}, {"args", {{"mark", a_mark("m1", "too long")}}}};
  Json marks = {{"id", 4}, {"command", "proof_marks"}, {"args", {{"path", copy}}}};
  Json make = {{"id", 5}, {"command", "book_from_copy"}, {"args", {{"copy", copy}, {"path", book}}}};
  Json last = {{"id", 6}, {"command", "book_last"}};
  const std::string wait = R"({"wait": true})";
  // The put and the reading of marks have no wait line between them, yet answer 4 must hold the
  // new mark, so the program has to run these two in the order sent.
  auto run = testing::run_headless(
      {save.dump(), wait, read.dump(), wait, put.dump(), marks.dump(), wait, make.dump(), wait, last.dump()},
      {{"XDG_DATA_HOME", dir.file("local")},
       {"XDG_CONFIG_HOME", dir.file("config")},
       {"XDG_RUNTIME_DIR", dir.path().string()}});
  EXPECT_EQ(run.exit_code, 0);
  // An answer holds "ok" when its command succeeded; the whole answer is printed otherwise, so an
  // error can be read from the test's output.
  for (int id = 1; id <= 6; ++id) EXPECT_TRUE(run.answer(id).contains("ok")) << run.answer(id);
  EXPECT_EQ(run.answer(2)["ok"]["book"]["title"], "The Sea");
  EXPECT_EQ(run.answer(4)["ok"]["marks"][0]["note"], "too long");
  // The book was never opened by a command of its own; making it from the copy is enough for the
  // window to resume it.
  EXPECT_EQ(run.answer(6)["ok"], book);
  EXPECT_EQ(rows_of(book, "SELECT v FROM meta WHERE k = 'title'"), Rows{{"The Sea"}});
}

}  // namespace
}  // namespace quirel
