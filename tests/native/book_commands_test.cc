/*
 * Drives the book commands by name with JSON arguments through a Harness, and compares the
 * answers, the exact refusal texts and what is left on disk. The file is read back through a
 * separate SQLite connection, and the book's lock is probed by trying to take it, so a test sees
 * what another program would see. The window tables in `h.ctx.open` tie a window to its assigned
 * book, its open book and its lock, and most tests follow that state through creating, opening,
 * closing and losing a window. Work started without waiting for an answer goes through the pool,
 * and window focusing is posted, so those tests drain both before they look. The last test sends
 * the same commands to a separate headless process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include "book_lock.h"
#include "commands/book_open.h"
#include "commands/router.h"
#include "db/book_file.h"
#include "support/harness.h"
#include "support/headless.h"
#include "support/headless_child.h"

namespace quirel {
namespace {

using testing::Harness;
using testing::TempDir;

// A raw look at a book file, beside whatever the program holds open.
std::string scalar(const std::string& path, const std::string& sql) {
  // SQLITE_OPEN_CREATE is left out, so looking at a missing path fails instead of leaving a new
  // database there.
  auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE);
  EXPECT_TRUE(db);
  auto stmt = db->prepare(sql);
  EXPECT_TRUE(stmt) << sql;
  auto row = stmt->step();
  // A failed step and an empty result give the same answer.
  if (!row || !*row) return "<no row>";
  // Takes the first column of the first row. NULL gets its own marker because the marks tests must
  // tell a NULL column from an empty text and from "[]".
  return stmt->is_null(0) ? "<null>" : stmt->text(0);
}

// Returns void because ASSERT_TRUE needs that. A failure here ends this helper, not the test that
// called it.
void exec(const std::string& path, const std::string& sql) {
  auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec(sql)) << sql;
}

// The lock taken as a probe is a temporary and is let go before the caller goes on, so a true
// answer leaves the book free to open. A lock held by this same process also makes it false.
bool lock_is_free(const std::string& path) { return platform::BookLock::acquire(path).has_value(); }

// Lowercase version 4 ids: the third group starts with 4 and the fourth with 8, 9, a or b.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// Waits for a condition another thread makes true; never a fixed sleep.
template <class F>
bool eventually(F done) {
  // The condition is tested before the clock, so one that already holds returns at once. The two
  // minutes bound a hang and are not a delay that a passing run waits out.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Takes one book from creation to a second Harness. The outline is saved first, then one
// paragraph's text, then the history, so the reopened book has to combine all three.
TEST(BookCommands, CreateOpenSaveReopenRoundTrip) {
  Harness h;
  TempDir dir;
  std::string path = dir.file("night.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "Night Book"}}).ok);
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  // Creating is enough to make it the last book; nothing has been opened yet.
  EXPECT_EQ(h.call("book_last").value, path);

  auto opened = h.call("book_open", {{"path", path}});
  ASSERT_TRUE(opened.ok) << opened.error;
  const auto& v = opened.value;
  // Collected into a list so that an extra or reordered member fails as well as a missing one.
  std::vector<std::string> keys;
  for (auto& [k, _] : v.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"book", "log", "path"}));
  EXPECT_EQ(v["path"], path);
  // A new book has no history. Its one paragraph has no logged version either, yet "unsettled" is
  // empty, because a paragraph with empty text does not count.
  EXPECT_EQ(v["log"].dump(),
            R"({"lastSeq":0,"parents":{},"chapters":[],"scenes":[],"starred":[],"drafts":[],"unsettled":[],"removed":[],"shape":{"chapters":[]}})");
  // The starter outline: one untitled chapter, scene and empty paragraph.
  const auto& book = v["book"];
  EXPECT_EQ(book["title"], "Night Book");
  ASSERT_EQ(book["chapters"].size(), 1u);
  const auto& chapter = book["chapters"][0];
  const auto& scene = chapter["scenes"][0];
  const auto& paragraph = scene["paragraphs"][0];
  std::set<std::string> ids;
  for (const auto& id : {book["id"], chapter["id"], scene["id"], paragraph["id"]}) {
    EXPECT_TRUE(std::regex_match(id.get<std::string>(), kUuid)) << id;
    ids.insert(id.get<std::string>());
  }
  // A set drops repeats, so four members mean that book, chapter, scene and paragraph each got an
  // id of their own.
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(chapter.dump(), R"({"id":")" + chapter["id"].get<std::string>() +
                                R"(","title":"","dropCap":0,"wordTarget":0,"scenes":[{"id":")" +
                                scene["id"].get<std::string>() + R"(","title":"","paragraphs":[{"id":")" +
                                paragraph["id"].get<std::string>() + R"(","text":"","parents":[]}]}]})");

  // The page's next outline: a second chapter with labels the native side
  // passes through unclamped, a moved paragraph and emphasis.
  std::string book_id = book["id"];
  // Several fields are left out on purpose: c1 has no title, dropCap or wordTarget, s1 no title,
  // p1 no parents. They read back below as "", 0, 0, "" and []. The "pending" member does not come
  // back at all, and p2's null marks read back as no marks member.
  Json outline = {
      {"id", book_id},
      {"title", "Renamed"},
      {"chapters",
       {{{"id", "c1"},
         {"scenes", {{{"id", "s1"}, {"paragraphs", {{{"id", "p1"}, {"text", "One."}, {"pending", true}}}}}}}},
        {{"id", "c2"},
         {"title", "Two"},
         {"dropCap", 7},
         {"wordTarget", -5},
         {"scenes",
          {{{"id", "s2"},
            {"title", "Dawn"},
            {"paragraphs",
             {{{"id", "p2"}, {"text", "Two."}, {"parents", {"p1"}}, {"marks", nullptr}},
              {{"id", "p3"}, {"text", "Three."}, {"marks", {{{"type", "em"}, {"to", 3}, {"from", 0}}}}}}}}}}}}}};
  auto saved = h.call("save_structure", {{"book", outline}});
  ASSERT_TRUE(saved.ok) << saved.error;
  // Runs after the outline was saved with "One.", so the reopened book must show the later text.
  EXPECT_TRUE(h.call("save_text", {{"paragraphId", "p1"}, {"text", "One, again."}}).ok);
  // The version logged for p1 carries the same text that was just saved. That match is what keeps
  // p1 out of "unsettled" after the reopening.
  EXPECT_TRUE(h.call("append_entries", {{"entries",
                                         {{{"seq", 1}, {"at", "2024-01-01T00:00:00.000Z"}, {"kind", "chapter.created"}, {"id", "c1"}},
                                          {{"seq", 2}, {"at", "2024-01-01T00:00:01.000Z"}, {"kind", "paragraph.version"}, {"id", "p1"}, {"text", "One, again."}}}}})
                  .ok);
  // The book has to be closed first: the second Harness opens the same path and would be refused
  // while this one holds the lock.
  ASSERT_TRUE(h.call("book_close").ok);

  // A fresh process state reads back exactly what was written.
  Harness again;
  auto reopened = again.call("book_open", {{"path", path}});
  ASSERT_TRUE(reopened.ok) << reopened.error;
  // Comparing the dumped text fixes member order as well as values. The marks were sent as type,
  // to, from and come back as from, to, type.
  EXPECT_EQ(reopened.value["book"].dump(),
            R"({"id":")" + book_id +
                R"(","title":"Renamed","chapters":[)"
                R"({"id":"c1","title":"","dropCap":0,"wordTarget":0,"scenes":[{"id":"s1","title":"","paragraphs":[{"id":"p1","text":"One, again.","parents":[]}]}]},)"
                R"({"id":"c2","title":"Two","dropCap":7,"wordTarget":-5,"scenes":[{"id":"s2","title":"Dawn","paragraphs":[)"
                R"({"id":"p2","text":"Two.","parents":["p1"]},)"
                R"({"id":"p3","text":"Three.","parents":[],"marks":[{"from":0,"to":3,"type":"em"}]}]}]}]})");
  // p2 and p3 have text but no logged version, so both are unsettled. "chapters" and "shape" come
  // from the history: c1 was logged as created and c2 was not, so c2 is absent though the outline
  // holds it. In the same way p2's parent stands in the outline and not in "parents" here.
  EXPECT_EQ(reopened.value["log"].dump(),
            R"({"lastSeq":2,"parents":{},"chapters":["c1"],"scenes":[],"starred":[],"drafts":[],"unsettled":["p2","p3"],"removed":[],"shape":{"chapters":[{"id":"c1","title":"","scenes":[]}]}})");
  EXPECT_EQ(scalar(path, "SELECT marks FROM paragraphs WHERE id = 'p3'"), R"([{"from":0,"to":3,"type":"em"}])");
  // Parents that were not sent are stored as an empty list, not as NULL.
  EXPECT_EQ(scalar(path, "SELECT parents FROM paragraphs WHERE id = 'p1'"), "[]");
}

// A refused creation must leave no file and no trace in the recent list.
TEST(BookCommands, RefusalsOfCreate) {
  Harness h;
  TempDir dir;
  // A folder at the path counts as a taken name, just like a file.
  std::filesystem::create_directories(dir.path() / "folder.quirel");
  std::ofstream(dir.file("taken.quirel")) << "x";
  // The name must end in the extension and have something before it: "taken.quirel.bak" fails the
  // first rule and a bare ".quirel" the second.
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {dir.file("notes.txt"), "Book must be saved as .quirel."},
      {dir.file("taken.quirel.bak"), "Book must be saved as .quirel."},
      {dir.file(".quirel"), "Book must be saved as .quirel."},
      {dir.file("taken.quirel"), "A file with that name already exists. Choose another name."},
      {dir.file("folder.quirel"), "A file with that name already exists. Choose another name."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(h.call("book_create", {{"path", c.path}, {"title", "T"}}).error, c.error) << c.path;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("notes.txt")));
  // Read before the successful creation further down, which would put a book in the list.
  EXPECT_EQ(h.call("book_recent").value.dump(), "[]");
  // The extension is tested before the file: an existing .txt gets the
  // extension message.
  std::ofstream(dir.file("old.txt")) << "x";
  EXPECT_EQ(h.call("book_create", {{"path", dir.file("old.txt")}, {"title", "T"}}).error,
            "Book must be saved as .quirel.");
  // The extension is matched without regard to case.
  EXPECT_TRUE(h.call("book_create", {{"path", dir.file("Loud.QUIREL")}, {"title", "T"}}).ok);
  EXPECT_EQ(h.call("book_create", {{"path", dir.file("x.quirel")}}).error,
            "invalid args `title` for command `book_create`: command book_create missing required key title");
}

TEST(BookCommands, RefusalsOfOpenAndCheck) {
  Harness h;
  TempDir dir;
  std::string book = dir.file("book.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", book}, {"title", "T"}}).ok);
  // Creating assigned the book to "main". That is undone here, because the loop below expects the
  // assignment table to be empty after each refusal.
  h.ctx.open.unassign_book("main");

  std::string newer = dir.file("newer.quirel");
  std::filesystem::copy_file(book, newer);
  // Opened by the plain helper, so no book code touches the copy while its version is raised.
  exec(newer, "UPDATE meta SET v = '4' WHERE k = 'schema_version'");
  std::string copy = dir.file("copy.proof");
  std::filesystem::copy_file(book, copy);
  exec(copy, "UPDATE meta SET v = 'quirel-proof' WHERE k = 'format'");
  std::string text = dir.file("text.quirel");
  std::ofstream(text) << "just some words, not a database at all, long enough to be read as a header";
  std::string missing = dir.file("missing.quirel");

  // The two commands differ for the newer file alone, where opening also names the format number
  // it found. That number, 4, is the value written into meta above.
  struct Case {
    std::string path;
    std::string open_error;
    std::string check_error;
  } cases[] = {
      {missing, missing + " not found.", missing + " not found."},
      {newer, "Saved by a newer Quirel (format 4). Update Quirel to open it.",
       "Saved by a newer Quirel. Update Quirel to open it."},
      {copy, "Not a book — this file is a reading copy.", "Not a book — this file is a reading copy."},
      {text, "File is damaged or not a Quirel file. (file is not a database)",
       "File is damaged or not a Quirel file. (file is not a database)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(h.call("book_open", {{"path", c.path}}).error, c.open_error) << c.path;
    EXPECT_EQ(h.call("book_check", {{"path", c.path}}).error, c.check_error) << c.path;
    // A refused book leaves nothing behind: no assignment, no lock, no list.
    EXPECT_TRUE(h.ctx.open.books([](WindowBooks& t) { return t.assigned_books.empty(); })) << c.path;
    EXPECT_TRUE(lock_is_free(c.path)) << c.path;
  }
  // Being asked for a missing path must not create it.
  EXPECT_FALSE(std::filesystem::exists(missing));
  // Eight refused calls, four files by two commands, have added nothing; the one entry is the book
  // created at the start.
  EXPECT_EQ(h.call("book_recent").value.size(), 1u);
  // Neither look wrote anything into the newer file.
  EXPECT_EQ(scalar(newer, "SELECT v FROM meta WHERE k = 'schema_version'"), "4");
  EXPECT_EQ(h.call("book_open").error,
            "invalid args `path` for command `book_open`: command book_open missing required key path");
  EXPECT_EQ(h.call("book_check", {{"path", 3}}).error,
            "invalid args `path` for command `book_check`: invalid type: integer `3`, expected a string");

  // book_check of a good book assigns it and remembers it, without opening.
  ASSERT_TRUE(h.call("book_check", {{"path", book}}).ok);
  EXPECT_EQ(h.call("book_last").value, book);
  // An assigned book is not an open one: book_path stays null until book_open succeeds.
  EXPECT_TRUE(h.call("book_path").value.is_null());
  // The check must not keep the lock, or the opening that follows it could be refused.
  EXPECT_TRUE(lock_is_free(book));
}

// Two books and three windows: "main" opens a, "book-1" is merely given b by creating it, and
// "book-2" asks for each and is refused.
TEST(BookCommands, ABookIsOpenInOneWindowOnly) {
  Harness h;
  TempDir dir;
  std::string a = dir.file("a.quirel"), b = dir.file("b.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", a}, {"title", "A"}}).ok);
  ASSERT_TRUE(h.call("book_create", {{"path", b}, {"title", "B"}}, "book-1").ok);
  // Registers the extra windows with the test shell; "main" needs no such step here.
  h.shell.windows.insert("book-1");
  h.shell.windows.insert("book-2");
  ASSERT_TRUE(h.call("book_open", {{"path", a}}).ok);

  // Another window, under another spelling of the path: refused, and the
  // holder comes forward (from the main thread).
  std::string other_form = dir.path().string() + "/./a.quirel";
  EXPECT_EQ(h.call("book_open", {{"path", other_form}}, "book-2").error, "Book is already open in another window.");
  // Focusing is posted rather than done inside the command, so `focused` has nothing new to show
  // until the posted work is run.
  h.shell.run_posted();
  EXPECT_EQ(h.shell.focused, (std::vector<std::string>{"main"}));
  EXPECT_EQ(h.call("book_check", {{"path", a}}, "book-2").error, "Book is already open in another window.");
  h.shell.run_posted();
  // The list grows with each refusal, so the second entry comes from book_check and shows that it
  // brings the holder forward too.
  EXPECT_EQ(h.shell.focused, (std::vector<std::string>{"main", "main"}));

  // A book only given to a window (not opened yet) counts as held too.
  EXPECT_EQ(h.call("book_open", {{"path", b}}, "book-2").error, "Book is already open in another window.");
  h.shell.run_posted();
  EXPECT_EQ(h.shell.focused.back(), "book-1");
  // A refused window must not be left assigned to the book it asked for.
  EXPECT_TRUE(h.ctx.open.books([](WindowBooks& t) { return t.assigned_books.count("book-2") == 0; }));

  // A reload of the same book in the same window keeps its lock.
  auto again = h.call("book_open", {{"path", a}});
  ASSERT_TRUE(again.ok) << again.error;
  // One entry, not two: opening the same book again must neither add a lock nor be refused by the
  // one already held.
  EXPECT_EQ(h.ctx.open.locks([](auto& t) { return t.size(); }), 1u);
  EXPECT_FALSE(lock_is_free(a));

  // Opening another book in the window releases the first one's lock.
  h.ctx.open.unassign_book("book-1");
  // b was still assigned to "book-1", which would have refused this opening; the call above clears
  // that.
  ASSERT_TRUE(h.call("book_open", {{"path", b}}).ok);
  EXPECT_TRUE(lock_is_free(a));
  EXPECT_FALSE(lock_is_free(b));
  EXPECT_EQ(h.call("book_path").value, b);
}

TEST(BookCommands, AnotherHolderOfTheLockIsRefused) {
  Harness h;
  TempDir dir;
  std::string path = dir.file("held.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "T"}}).ok);
  // Differs from the other-window message: here no window of this program has the book, and the
  // lock alone says it is taken.
  const std::string refusal = "Book is open in Threshel or another copy of Quirel. Close it there and try again.";
  {
    // Taken directly, past the window tables, to stand for another program. The block's end lets
    // it go, which the opening after it relies on.
    auto other = platform::BookLock::acquire(path);
    ASSERT_TRUE(other);
    EXPECT_EQ(h.call("book_open", {{"path", path}}).error, refusal);
    // Another spelling of the path has to lead to the same lock, or the book could be opened
    // twice.
    EXPECT_EQ(h.call("book_open", {{"path", dir.path().string() + "//./held.quirel"}}).error, refusal);
    // Nothing is left assigned, so the window falls back to the lists.
    EXPECT_TRUE(h.ctx.open.books([](WindowBooks& t) { return t.assigned_books.empty(); }));
  }
  ASSERT_TRUE(h.call("book_open", {{"path", path}}).ok);
  // This process must let go first, since the child is about to take the same lock.
  ASSERT_TRUE(h.call("book_close").ok);

  // A real second process: it holds the book while it runs and lets go when
  // it ends.
  TempDir home;
  // The child gets a data folder of its own, so its lists stay apart from the user's.
  testing::HeadlessChild child({{"XDG_DATA_HOME", home.path().string()}});
  ASSERT_TRUE(child.running());
  // Waiting for the answer makes sure that the child holds the lock before this process tries
  // again.
  auto answer = child.call(1, "book_open", {{"path", path}});
  ASSERT_TRUE(answer && answer->contains("ok")) << (answer ? answer->dump() : "no answer");
  EXPECT_EQ(h.call("book_open", {{"path", path}}).error, refusal);
  // Once the child has ended, its lock is gone with it, so the next opening succeeds with no
  // clean-up by this side.
  EXPECT_EQ(child.finish(), 0);
  EXPECT_TRUE(h.call("book_open", {{"path", path}}).ok);
}

TEST(BookCommands, CloseAndDestroyReleaseTheBook) {
  Harness h;
  TempDir dir;
  std::string path = dir.file("a.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "T"}}).ok);
  ASSERT_TRUE(h.call("book_open", {{"path", path}}).ok);
  ASSERT_TRUE(h.call("book_close").ok);
  EXPECT_TRUE(lock_is_free(path));
  // With no book open, the refusal comes before any question of whether paragraph "p" exists.
  EXPECT_EQ(h.call("save_text", {{"paragraphId", "p"}, {"text", "x"}}).error, "No book open.");
  EXPECT_TRUE(h.call("book_path").value.is_null());
  // Closing also clears the last book. Forgetting a window does not, which is why last_book below
  // leaves its book that way.
  EXPECT_TRUE(h.call("book_last").value.is_null());

  h.shell.windows.insert("book-1");
  ASSERT_TRUE(h.call("book_open", {{"path", path}}, "book-1").ok);
  EXPECT_FALSE(lock_is_free(path));
  // Follows the order of a real closing: the shell drops the window, then the tables forget it and
  // release the lock.
  h.shell.windows.erase("book-1");
  h.ctx.open.forget_window("book-1");
  EXPECT_TRUE(lock_is_free(path));
  EXPECT_TRUE(h.call("book_open", {{"path", path}}).ok);
}

// The book's bytes and change time: what "nothing written" is checked by.
std::pair<std::string, std::int64_t> file_state(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // The time is compared next to the bytes because a rewrite with identical content would
  // otherwise go unnoticed.
  auto stamp = std::filesystem::last_write_time(path).time_since_epoch();
  return {bytes, std::chrono::duration_cast<std::chrono::nanoseconds>(stamp).count()};
}

// A book made by another window and left, so that it is the last book.
std::string last_book(Harness& h, const TempDir& dir, const std::string& name) {
  std::string path = dir.file(name);
  EXPECT_TRUE(h.call("book_create", {{"path", path}, {"title", name}}, "maker").ok);
  // Frees the lock and the assignment but keeps the book as the last one; book_close would clear
  // that too.
  h.ctx.open.forget_window("maker");
  return path;
}

// The early opening already holds the lock when the page asks, so book_open succeeds only by
// taking over that book. Locking the path afresh would be refused.
TEST(EarlyOpen, ThePagesOpenTakesTheBookOpenedWhileItLoaded) {
  Harness h;
  TempDir dir;
  std::string path = last_book(h, dir, "a.quirel");
  open_book_early(h.ctx, "main");
  // The early opening runs on the pool. Without this wait the lock check could run before the lock
  // is taken.
  h.pool.wait_idle();
  EXPECT_FALSE(lock_is_free(path));
  EXPECT_EQ(h.call("book_last").value, path);

  auto opened = h.call("book_open", {{"path", path}});
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.value["book"]["title"], "a.quirel");
  // The book taken over must accept writes, not just answer with its outline.
  EXPECT_TRUE(h.call("save_text", {{"paragraphId", opened.value["book"]["chapters"][0]["scenes"][0]["paragraphs"][0]["id"]},
                                   {"text", "x"}})
                  .ok);
  ASSERT_TRUE(h.call("book_close").ok);
  EXPECT_TRUE(lock_is_free(path));
}

// Runs each way a page can fail to take the early book, and expects the lock free and the file
// unchanged in bytes and time.
TEST(EarlyOpen, ABookThePageDoesNotTakeIsLetGoUntouched) {
  struct Case {
    const char* what;
    std::function<void(Harness&, const std::string& other)> instead;
  };
  const Case cases[] = {
      {"another book opened", [](Harness& h, const std::string& other) {
         EXPECT_TRUE(h.call("book_open", {{"path", other}}).ok);
       }},
      {"the book put down", [](Harness& h, const std::string&) { EXPECT_TRUE(h.call("book_close").ok); }},
      {"the window gone", [](Harness& h, const std::string&) { h.ctx.open.forget_window("main"); }},
  };
  for (const auto& c : cases) {
    Harness h;
    TempDir dir;
    // The order matters: b is made first, so that a is the last book and the one opened early.
    std::string other = last_book(h, dir, "b.quirel");
    std::string path = last_book(h, dir, "a.quirel");
    // Read after the creation and before the early opening, so that any difference comes from what
    // follows.
    auto before = file_state(path);
    open_book_early(h.ctx, "main");
    h.pool.wait_idle();
    c.instead(h, other);
    EXPECT_TRUE(lock_is_free(path)) << c.what;
    EXPECT_TRUE(file_state(path) == before) << c.what;
  }
}

// Two books whose paths differ only in case share a lock name: the early
// book's lock must be gone before the page's book is locked, even while the
// task that opened it early still holds its record.
TEST(EarlyOpen, AnotherBookAskedForIsLockedOnlyOnceTheEarlyBookIsLetGo) {
  Harness h;
  TempDir dir;
  // Titles are the file names, so the title checked at the end tells which of the two books was
  // opened.
  std::string other = last_book(h, dir, "book.quirel");
  last_book(h, dir, "Book.quirel");  // the last book, opened early
  open_book_early(h.ctx, "main");
  h.pool.wait_idle();
  // Taking the record and putting it back leaves the test with a hold of its own, as a task still
  // running would have. The lock must therefore be released outright; waiting for the last holder
  // to drop the record would get this opening refused.
  auto still_held = h.ctx.open.take_early_book("main");
  ASSERT_TRUE(still_held);
  h.ctx.open.set_early_book("main", still_held);

  auto opened = h.call("book_open", {{"path", other}});
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.value["book"]["title"], "book.quirel");
}

// A missing index is something that opening repairs by writing. The early opening must not do that
// for a page that may ask for another book, so it gives the book up and leaves the repair to
// book_open.
TEST(EarlyOpen, ABookThatWouldNeedWritingIsLeftForThePagesOpen) {
  Harness h;
  TempDir dir;
  std::string path = last_book(h, dir, "a.quirel");
  exec(path, "DROP INDEX idx_paragraphs_scene");
  // Taken after the index was dropped, since that itself changes the file.
  auto before = file_state(path);
  open_book_early(h.ctx, "main");
  h.pool.wait_idle();
  EXPECT_TRUE(file_state(path) == before);
  EXPECT_TRUE(lock_is_free(path));

  ASSERT_TRUE(h.call("book_open", {{"path", path}}).ok);
  // The page's own opening has put the index back, once.
  EXPECT_EQ(scalar(path, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_paragraphs_scene'"), "1");
}

// A window destroyed while its book_open is still working must not leave the
// book refused until the program ends.
TEST(BookCommands, AWindowDestroyedDuringItsOpenLeavesTheBookFree) {
  Harness h;
  TempDir dir;
  std::string first = dir.file("first.quirel"), second = dir.file("second.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", first}, {"title", "1"}}, "book-1").ok);
  ASSERT_TRUE(h.call("book_create", {{"path", second}, {"title", "2"}}, "book-1").ok);
  h.shell.windows.insert("book-1");
  ASSERT_TRUE(h.call("book_open", {{"path", first}}, "book-1").ok);
  // Runs what the first opening posted, so it cannot mix with the second.
  h.shell.run_posted();

  // Hold the window's slot so the second opening stops just before it stores
  // what it opened.
  auto slot = h.ctx.open.slots([](auto& t) { return t.at("book-1"); });
  // The opening needs this lock to store its result, so it waits here. The test keeps its own copy
  // of the slot pointer, because the window's entry is removed from the table before the unlock.
  std::unique_lock hold(slot->lock);
  // Filled by the reply on whichever thread answers. The reply refers to it by reference, so the
  // test must wait for the answer before leaving.
  std::promise<Answer> answered;
  Call call;
  call.name = "book_open";
  call.args = {{"path", second}};
  call.window = "book-1";
  call.reply = Reply([&](Answer a) { answered.set_value(std::move(a)); });
  // Routed directly rather than through `h.call`, because the test has to act while the command is
  // still unanswered.
  ASSERT_TRUE(route(h.ctx, std::move(call)));
  // The assignment shows that the task is under way. Forgetting the window sooner could come
  // before the opening began, and the race would not be tested.
  ASSERT_TRUE(eventually([&] {
    return h.ctx.open.books([&](WindowBooks& t) {
      auto it = t.assigned_books.find("book-1");
      return it != t.assigned_books.end() && it->second == second;
    });
  }));
  // The window goes while the task works: the shell drops it, then the
  // window-event handler forgets it.
  h.shell.windows.erase("book-1");
  h.ctx.open.forget_window("book-1");
  // Let go after the window is forgotten, so the task finds it gone at the moment it would store
  // the book.
  hold.unlock();
  answered.get_future().wait();

  // Posted and pooled work is finished first; a late step could otherwise still change the tables
  // or the lock while they are checked.
  h.shell.run_posted();
  h.pool.wait_idle();
  EXPECT_TRUE(lock_is_free(second));
  // The finishing task must not bring the window's slot back.
  EXPECT_TRUE(h.ctx.open.slots([](auto& t) { return t.count("book-1") == 0; }));
  EXPECT_TRUE(h.ctx.open.books([](WindowBooks& t) { return t.open_books.empty() && t.assigned_books.empty(); }));
  EXPECT_TRUE(h.call("book_open", {{"path", second}}).ok);
}

// Three stored forms are told apart: a list as sent, NULL for null or missing marks, and "[]" for
// an empty list.
TEST(BookCommands, SaveTextStoresTextAndMarks) {
  Harness h;
  TempDir dir;
  std::string path = dir.file("a.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "T"}}).ok);
  auto opened = h.call("book_open", {{"path", path}});
  std::string id = opened.value["book"]["chapters"][0]["scenes"][0]["paragraphs"][0]["id"];
  // Opens the file afresh on each call, so it sees what was committed and not an earlier reading.
  auto marks_of = [&] { return scalar(path, "SELECT marks FROM paragraphs WHERE id = '" + id + "'"); };

  ASSERT_TRUE(h.call("save_text", {{"paragraphId", id}, {"text", "Hello"}, {"marks", {{{"type", "strong"}, {"from", 1}, {"to", 4}}}}}).ok);
  EXPECT_EQ(marks_of(), R"([{"from":1,"to":4,"type":"strong"}])");
  ASSERT_TRUE(h.call("save_text", {{"paragraphId", id}, {"text", "Hello"}, {"marks", nullptr}}).ok);
  EXPECT_EQ(marks_of(), "<null>");
  ASSERT_TRUE(h.call("save_text", {{"paragraphId", id}, {"text", "Hello"}, {"marks", Json::array()}}).ok);
  EXPECT_EQ(marks_of(), "[]");
  // Leaving marks out clears them rather than keeping them: the "[]" stored just before becomes
  // NULL.
  ASSERT_TRUE(h.call("save_text", {{"paragraphId", id}, {"text", "Hello there"}}).ok);
  EXPECT_EQ(marks_of(), "<null>");
  EXPECT_EQ(scalar(path, "SELECT text FROM paragraphs WHERE id = '" + id + "'"), "Hello there");

  // A save racing a removal on the page is ordinary.
  EXPECT_TRUE(h.call("save_text", {{"paragraphId", "gone"}, {"text", "x"}}).ok);
  // The save for an unknown id succeeded but added no row; the one paragraph is the starter.
  EXPECT_EQ(scalar(path, "SELECT COUNT(*) FROM paragraphs"), "1");
  EXPECT_EQ(h.call("save_text", {{"paragraphId", id}}).error,
            "invalid args `text` for command `save_text`: command save_text missing required key text");
}

TEST(BookCommands, SaveStructureRefusesABadOutlineWhole) {
  Harness h;
  TempDir dir;
  std::string path = dir.file("a.quirel");
  // The outline is well formed, so the refusal can come only from there being no open book.
  EXPECT_EQ(h.call("save_structure", {{"book", {{"id", "b"}, {"title", "T"}, {"chapters", Json::array()}}}}).error,
            "No book open.");
  ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "T"}}).ok);
  ASSERT_TRUE(h.call("book_open", {{"path", path}}).ok);

  // A chapter may lack a title, but a title that is present must be a string: the third case
  // passes chapter "c" without one and fails on the scene's null. Two cases carry the title "New"
  // with a fault deeper down, so a partial write would show in the title checked after the loop.
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {Json::object(), "command save_structure missing required key book"},
      {{{"book", {{"id", "b"}, {"chapters", Json::array()}}}}, "missing field `title`"},
      {{{"book", {{"id", "b"}, {"title", "New"}, {"chapters", {{{"id", "c"}, {"scenes", {{{"id", "s"}, {"title", nullptr}, {"paragraphs", Json::array()}}}}}}}}}},
       "invalid type: null, expected a string"},
      {{{"book", {{"id", "b"}, {"title", "New"}, {"chapters", {{{"id", "c"}, {"dropCap", 2.5}, {"scenes", Json::array()}}}}}}},
       "invalid type: floating point `2.5`, expected i64"},
      {{{"book", "whole"}}, "invalid type: string \"whole\", expected struct Book"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(h.call("save_structure", c.args).error, "invalid args `book` for command `save_structure`: " + c.error)
        << c.args;
  }
  EXPECT_EQ(scalar(path, "SELECT v FROM meta WHERE k = 'title'"), "T");
  // The starter chapter is still there, so no refused outline cleared the table either.
  EXPECT_EQ(scalar(path, "SELECT COUNT(*) FROM chapters"), "1");
}

TEST(BookCommands, AppendEntriesRetriesAndClashes) {
  Harness h;
  TempDir dir;
  std::string path = dir.file("a.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "T"}}).ok);
  ASSERT_TRUE(h.call("book_open", {{"path", path}}).ok);
  auto count = [&] { return scalar(path, "SELECT COUNT(*) FROM log"); };

  // An empty batch is accepted and writes nothing.
  EXPECT_TRUE(h.call("append_entries", {{"entries", Json::array()}}).ok);
  EXPECT_EQ(count(), "0");
  Json batch = {{{"seq", 1}, {"at", "t1"}, {"kind", "paragraph.version"}, {"id", "p1"}, {"text", "a"}},
                {{"seq", 2}, {"at", "t2"}, {"kind", "chapter.created"}, {"id", "c1"}},
                {{"seq", 3}, {"at", "t3"}, {"kind", "version.starred"}, {"version", 1}}};
  ASSERT_TRUE(h.call("append_entries", {{"entries", batch}}).ok);
  // The same batch again is a retry: written once. So is a batch that
  // repeats what is written and adds one more.
  ASSERT_TRUE(h.call("append_entries", {{"entries", batch}}).ok);
  batch.push_back({{"seq", 4}, {"at", "t4"}, {"kind", "scene.created"}, {"id", "s1"}});
  ASSERT_TRUE(h.call("append_entries", {{"entries", batch}}).ok);
  // The batch of three went in once over three sendings, and the fourth entry once.
  EXPECT_EQ(count(), "4");
  // The entry is stored with its members in alphabetical order, not in the order sent.
  EXPECT_EQ(scalar(path, "SELECT entry FROM log WHERE seq = 1"),
            R"({"at":"t1","id":"p1","kind":"paragraph.version","seq":1,"text":"a"})");
  EXPECT_EQ(scalar(path, "SELECT paragraph_id FROM log WHERE seq = 1"), "p1");
  // The column is filled for paragraph entries; a chapter's id is kept in the entry alone.
  EXPECT_EQ(scalar(path, "SELECT paragraph_id FROM log WHERE seq = 2"), "<null>");

  // A batch whose second entry takes a seq holding another entry: none of it.
  Json clashing = {{{"seq", 5}, {"at", "t5"}, {"kind", "chapter.created"}, {"id", "c2"}},
                   {{"seq", 2}, {"at", "t2"}, {"kind", "chapter.created"}, {"id", "OTHER"}},
                   {{"seq", 6}, {"at", "t6"}, {"kind", "chapter.created"}, {"id", "c3"}}};
  // Entry 5 stands before the clash and entry 6 after it, and neither may remain. The message
  // names the clashing seq, 2, not the place in the batch.
  EXPECT_EQ(h.call("append_entries", {{"entries", clashing}}).error,
            "History entry 2 clashes with one already in the book. Nothing written.");
  EXPECT_EQ(count(), "4");

  // Entries without a seq go under 0, and a second, different one clashes.
  ASSERT_TRUE(h.call("append_entries", {{"entries", {{{"kind", "note"}, {"at", "x"}}}}}).ok);
  EXPECT_EQ(scalar(path, "SELECT kind FROM log WHERE seq = 0"), "note");
  // This entry also falls to seq 0, where the note with other content already stands.
  EXPECT_EQ(h.call("append_entries", {{"entries", {{{"kind", "other"}}}}}).error,
            "History entry 0 clashes with one already in the book. Nothing written.");
  // A stored entry that is not JSON can never be matched.
  exec(path, "INSERT INTO log (seq, at, kind, entry) VALUES (9, 'x', 'k', '{broken')");
  EXPECT_EQ(h.call("append_entries", {{"entries", {{{"seq", 9}}}}}).error,
            "History entry 9 clashes with one already in the book. Nothing written.");
  // A single entry without its enclosing list is refused by type, not treated as a batch of one.
  EXPECT_EQ(h.call("append_entries", {{"entries", {{"seq", 1}}}}).error,
            "invalid args `entries` for command `append_entries`: invalid type: map, expected a sequence");
}

// The outline and the history of one act in one transaction: a refused
// entry keeps the outline out of the file too, and an accepted pair is there
// whole, the history's kept outline beside it.
TEST(BookCommands, SaveTogetherWritesTheOutlineAndItsHistoryWholeOrNotAtAll) {
  Harness h;
  TempDir dir;
  std::string path = dir.file("a.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "T"}}).ok);
  Json outline = h.call("book_open", {{"path", path}}).value["book"];
  std::string live = outline["chapters"][0]["scenes"][0]["paragraphs"][0]["id"];
  // Puts an entry at seq 1 for the refused batch below to clash with.
  ASSERT_TRUE(
      h.call("append_entries", {{"entries", {{{"seq", 1}, {"at", "t1"}, {"kind", "draft.made"}, {"name", "D1"}}}}}).ok);
  outline["title"] = "Renamed";
  outline["chapters"][0]["scenes"][0]["paragraphs"][0]["text"] = "Gone back.";
  // Joins the title and the only paragraph's text, so one comparison shows whether the outline was
  // written. "T|" is the untouched book.
  auto texts = [&] {
    return scalar(path, "SELECT v FROM meta WHERE k = 'title'") + "|" + scalar(path, "SELECT text FROM paragraphs");
  };

  // The first entry is good and the second clashes, so both the outline and an acceptable entry
  // have to be undone.
  Json clashing = {{{"seq", 2}, {"at", "t2"}, {"kind", "paragraph.version"}, {"id", live}, {"text", "Gone back."}},
                   {{"seq", 1}, {"at", "t1"}, {"kind", "draft.made"}, {"name", "Other"}}};
  EXPECT_EQ(h.call("save_together", {{"book", outline}, {"entries", clashing}}).error,
            "History entry 1 clashes with one already in the book. Nothing written.");
  EXPECT_EQ(texts(), "T|");
  EXPECT_EQ(scalar(path, "SELECT COUNT(*) FROM log"), "1");

  // Uses seq 2 again, which works because the refused batch left nothing there.
  Json entries = {{{"seq", 2}, {"at", "t2"}, {"kind", "paragraph.version"}, {"id", live}, {"text", "Gone back."}}};
  ASSERT_TRUE(h.call("save_together", {{"book", outline}, {"entries", entries}}).ok);
  EXPECT_EQ(texts(), "Renamed|Gone back.");
  EXPECT_EQ(scalar(path, "SELECT paragraph_id FROM log WHERE seq = 2"), live);
  // Sent again after an answer that never came: written once.
  ASSERT_TRUE(h.call("save_together", {{"book", outline}, {"entries", entries}}).ok);
  // Two entries: the draft made at the start and the one version, not a second copy of it.
  EXPECT_EQ(scalar(path, "SELECT COUNT(*) FROM log"), "2");

  EXPECT_EQ(h.call("save_together", {{"book", outline}}).error,
            "invalid args `entries` for command `save_together`: command save_together missing required key entries");
  EXPECT_EQ(h.call("save_together", {{"book", outline}, {"entries", {{"seq", 3}}}}).error,
            "invalid args `entries` for command `save_together`: invalid type: map, expected a sequence");
}

// Builds a history with repeats, reversals, unknown targets and damaged entries, then checks what
// book_open folds out of it. The outline is saved first, because "unsettled" and "removed" depend
// on the paragraphs now in the book.
TEST(BookCommands, LogHeadFoldsTheHistory) {
  Harness h;
  TempDir dir;
  std::string path = dir.file("a.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "T"}}).ok);
  auto first = h.call("book_open", {{"path", path}});
  std::string live = first.value["book"]["chapters"][0]["scenes"][0]["paragraphs"][0]["id"];
  Json outline = first.value["book"];
  // One paragraph for each case of "unsettled": empty with no version, text equal to its last
  // version, text differing from it, and text with no version.
  outline["chapters"][0]["scenes"][0]["paragraphs"] = {
      {{"id", live}, {"text", ""}},
      {{"id", "settled"}, {"text", "same"}},
      {{"id", "ahead"}, {"text", "newer"}},
      {{"id", "never"}, {"text", "no version"}}};
  ASSERT_TRUE(h.call("save_structure", {{"book", outline}}).ok);

  int seq = 0;
  // Numbers the entries by their place in the list, since a braced list is evaluated from left to
  // right. The references inside rely on this: the thirteenth entry makes "First", so draft 13
  // means that one. An entry inserted earlier would shift every later number.
  auto e = [&](Json entry) {
    entry["seq"] = ++seq;
    entry["at"] = std::string("t").append(std::to_string(seq));
    return entry;
  };
  Json entries = Json::array({
      e({{"kind", "paragraph.created"}, {"id", "settled"}, {"parents", {"x"}}}),
      e({{"kind", "paragraph.created"}, {"id", "ahead"}, {"parents", {"x", 3}}}),
      e({{"kind", "paragraph.created"}, {"id", "settled"}, {"parents", {"y", "z"}}, {"more", {{"parents", {"no"}}}}}),
      e({{"kind", "paragraph.version"}, {"id", "settled"}, {"text", "old"}}),
      e({{"kind", "paragraph.version"}, {"id", "settled"}, {"text", "same"}}),
      e({{"kind", "paragraph.version"}, {"id", "ahead"}, {"text", "older"}}),
      e({{"kind", "version.starred"}, {"version", 5}}),
      e({{"kind", "version.starred"}, {"version", 6}}),
      e({{"kind", "version.unstarred"}, {"version", 5}}),
      e({{"kind", "version.starred"}, {"version", 5}}),
      e({{"kind", "version.unstarred"}, {"version", 99}}),
      e({{"kind", "version.starred"}}),
      e({{"kind", "draft.made"}, {"name", "First"}}),
      e({{"kind", "draft.renamed"}, {"draft", 13}, {"name", "Second"}}),
      e({{"kind", "draft.renamed"}, {"draft", 13}, {"name", "Third"}}),
      e({{"kind", "draft.removed"}, {"draft", 13}}),
      e({{"kind", "draft.made"}}),
      e({{"kind", "draft.made"}, {"name", "Kept"}}),
      e({{"kind", "draft.renamed"}, {"draft", 99}, {"name", "Nobody"}}),
      e({{"kind", "draft.removed"}, {"draft", 98}}),
      e({{"kind", "chapter.created"}, {"id", "c1"}}),
      e({{"kind", "chapter.created"}, {"id", "c1"}}),
      e({{"kind", "chapter.created"}, {"id", 7}}),
      e({{"kind", "scene.created"}, {"id", "s1"}}),
      // Pasted back after its cut, the outline saved before the return was logged.
      e({{"kind", "paragraph.removed"}, {"id", "settled"}}),
      // Cut and put back, both logged.
      e({{"kind", "paragraph.removed"}, {"id", "ahead"}}),
      e({{"kind", "paragraph.created"}, {"id", "ahead"}, {"parents", Json::array()}}),
      // Cut and not in the book.
      e({{"kind", "paragraph.removed"}, {"id", "gone"}}),
  });
  ASSERT_TRUE(h.call("append_entries", {{"entries", entries}}).ok);
  // A damaged created entry still names its paragraph, with no parents.
  exec(path, "INSERT INTO log (seq, at, kind, paragraph_id, entry) VALUES (29, 't', 'paragraph.created', 'odd', "
             "'{\"parents\":\"x\",\"id\":\"odd\"}')");
  // This entry cannot be parsed at all, so its name can come only from the paragraph_id column.
  exec(path, "INSERT INTO log (seq, at, kind, paragraph_id, entry) VALUES (30, 't', 'paragraph.created', 'broken', '{oops')");

  auto head = h.call("book_open", {{"path", path}});
  ASSERT_TRUE(head.ok) << head.error;
  auto log = head.value["log"];
  // The 28 appended entries and the two damaged rows count alike.
  EXPECT_EQ(log["lastSeq"], 30);
  // The last created entry wins: "settled" goes from ["x"] to ["y","z"], and the "parents" nested
  // under "more" is ignored. "ahead" ends with the empty list from its return at 27. The order is
  // that of first appearance.
  EXPECT_EQ(log["parents"].dump(), R"({"settled":["y","z"],"ahead":[],"odd":[],"broken":[]})");
  // Version 5 was starred, unstarred and starred again, so it now follows 6. Unstarring 99 and a
  // star that names no version change nothing.
  EXPECT_EQ(log["starred"].dump(), "[6,5]");
  // Draft 13 was renamed twice and then removed, so it is gone. Draft 17 was made without a name
  // and gets an empty one, and acts on the unknown drafts 99 and 98 are ignored.
  EXPECT_EQ(log["drafts"].dump(), R"([{"seq":17,"name":"","at":"t17"},{"seq":18,"name":"Kept","at":"t18"}])");
  // The repeated c1 is listed once, and the id 7 is passed over because it is not a string.
  EXPECT_EQ(log["chapters"].dump(), R"(["c1"])");
  EXPECT_EQ(log["scenes"].dump(), R"(["s1"])");
  auto unsettled = log["unsettled"].get<std::vector<std::string>>();
  // Sorted because this test does not fix the order of the list.
  std::sort(unsettled.begin(), unsettled.end());
  // "ahead" holds "newer" while its last version says "older". "settled" is compared with its last
  // version, "same", not with the earlier "old".
  EXPECT_EQ(unsettled, (std::vector<std::string>{"ahead", "never"}));
  // Listed when the last word in the history is a removal but the paragraph is still in the book.
  // "ahead" was created again after its removal, and "gone" is not in the book.
  EXPECT_EQ(log["removed"].dump(), R"(["settled"])");
}

TEST(BookCommands, OpenThroughTheHeadlessHost) {
  TempDir dir, home;
  std::string path = dir.file("h.quirel");
  // The wait lines keep the order certain: the book is open in the first window before "book-1"
  // asks for it.
  auto run = testing::run_headless(
      {
          Json({{"id", 1}, {"command", "book_create"}, {"args", {{"path", path}, {"title", "Headless"}}}}).dump(),
          Json({{"id", 2}, {"command", "book_last"}}).dump(),
          R"({"wait": true})",
          Json({{"id", 3}, {"command", "book_open"}, {"args", {{"path", path}}}}).dump(),
          R"({"wait": true})",
          Json({{"id", 4}, {"window", "book-1"}, {"command", "book_open"}, {"args", {{"path", path}}}}).dump(),
          R"({"wait": true})",
          Json({{"id", 5}, {"command", "book_recent"}}).dump(),
      },
      {{"XDG_DATA_HOME", home.path().string()}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.answer(1)["ok"].is_null()) << run.answer(1);
  EXPECT_EQ(run.answer(2)["ok"], path);
  EXPECT_EQ(run.answer(3)["ok"]["book"]["title"], "Headless");
  EXPECT_EQ(run.answer(4)["error"], "Book is already open in another window.");
  // The name shown is the file's, without its extension, and not the title "Headless". Creating
  // and opening the same book leave one entry.
  EXPECT_EQ(run.answer(5)["ok"].dump(), Json::array({{{"name", "h"}, {"path", path}}}).dump());
  // Shows that the list was written under the given data folder.
  EXPECT_TRUE(std::filesystem::exists(home.path() / "app.quirel.desktop" / "recent-books.txt"));
}

}  // namespace
}  // namespace quirel
