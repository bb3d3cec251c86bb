/*
 * Checks what a running program does when it is launched again: bring a window forward, send it an
 * event, or open a new window. The command line and the launch's working folder go in; the
 * decision is read off the fake shell and the table of books per window. A book goes to the window
 * that holds it, while a copy goes to the window whose open book has the same id. A new window
 * finds its scene or copy stored under its label, whereas an existing window is told by an event.
 */
#include "launch/hand_over.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/copy_file.h"
#include "support/harness.h"

namespace quirel {
namespace {

using launch::WindowNumbers;
using testing::Harness;
using testing::SentEvent;
using Args = std::vector<std::string>;

// The hand-over runs as a task in the program; here it runs on the test's
// thread so that every decision can be read off the fake shell at once.
struct HandOver {
  Harness h;
  WindowNumbers numbers;
  std::string cwd = "/home/writer";

  // Puts the program's name in front, as on a real command line, so tests list only what follows
  // it.
  void launch(Args args) {
    args.insert(args.begin(), "quirel");
    launch::hand_over(h.ctx, numbers, args, cwd);
  }
  // Without an id the book is only assigned to the window, given but not yet open; with an id it
  // counts as open. Both also add the window to the shell's list, and the tests rely on the
  // difference.
  void hold(const std::string& label, const std::string& path, const std::string& book_id = "") {
    h.shell.windows.insert(label);
    h.ctx.open.books([&](WindowBooks& t) {
      if (book_id.empty()) {
        t.assigned_books[label] = path;
      } else {
        t.open_books[label] = {path, book_id};
      }
      return 0;
    });
  }
  // Joins window, event and payload into one line, so a single comparison covers target, content
  // and order.
  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& e : h.shell.events) out.push_back(e.window + " " + e.event + " " + e.payload.dump());
    return out;
  }
};

TEST(HandOver, NothingNamedGoesToAWindowWithoutABookElseANewOne) {
  HandOver t;
  t.hold("book-4", "/b/one.quirel", "id-1");
  t.launch({});
  // "main" is in the shell from the start and has no book here, so it is brought forward and no
  // second window is made.
  EXPECT_EQ(t.h.shell.focused, Args{"main"});
  EXPECT_TRUE(t.h.shell.opened.empty());

  t.hold("main", "/b/two.quirel");  // given, not yet open: it counts as held
  t.launch({"--scene", "s1"});
  EXPECT_EQ(t.h.shell.opened, Args{"book-1"});
  EXPECT_EQ(t.h.ctx.open.window_of_book("/b/two.quirel"), "main");
  // A scene means nothing without a book, so "s1" is dropped and not kept for the new window.
  EXPECT_FALSE(t.h.ctx.open.take_wanted_scene("book-1"));
  EXPECT_FALSE(t.h.ctx.open.take_launch_record("book-1"));
  EXPECT_TRUE(t.h.shell.events.empty());
}

TEST(HandOver, ABookAlreadyHeldIsBroughtForwardAndToldItsScene) {
  HandOver t;
  t.hold("book-2", "/Books/Novel.quirel", "id-1");
  // The launch spells the path in other letter case than the window does, and still finds it.
  t.launch({"/books/novel.QUIREL", "--scene", "ch2"});
  EXPECT_EQ(t.h.shell.focused, Args{"book-2"});
  EXPECT_TRUE(t.h.shell.opened.empty());
  EXPECT_EQ(t.event_names(), Args{R"(book-2 go-to-scene "ch2")"});

  // Without a valid scene: forward only.
  t.launch({"/Books/Novel.quirel", "--scene", std::string(129, 's')});
  EXPECT_EQ(t.h.shell.focused, (Args{"book-2", "book-2"}));
  EXPECT_EQ(t.h.shell.events.size(), 1u);
}

TEST(HandOver, ABookShownNowhereOpensTheNextWindowWithItsScene) {
  HandOver t;
  t.hold("main", "/b/other.quirel", "id-1");
  // The first argument that names a book is used, so notes.txt is passed over. The relative path
  // is joined to `cwd`, which gives /home/writer/drafts/b.quirel.
  t.launch({"notes.txt", "drafts/b.quirel", "--scene", "s-9"});
  EXPECT_EQ(t.h.shell.opened, Args{"book-1"});
  EXPECT_EQ(t.h.ctx.open.window_of_book("/home/writer/drafts/b.quirel"), "book-1");
  EXPECT_EQ(t.h.ctx.open.take_wanted_scene("book-1"), "s-9");
  EXPECT_TRUE(t.h.shell.events.empty());

  // The relative path was made absolute, so a later launch from elsewhere
  // naming the same file finds the window.
  t.cwd = "/";
  t.launch({"/home/writer/drafts/b.quirel"});
  EXPECT_EQ(t.h.shell.opened.size(), 1u);
  EXPECT_EQ(t.h.shell.focused, Args{"book-1"});
}

TEST(HandOver, AWindowThatCannotBeMadeLeavesNothingAndUsesUpItsNumber) {
  HandOver t;
  t.hold("main", "/b/one.quirel", "id-1");
  t.h.shell.fail_open = true;
  t.launch({"/b/two.quirel", "--scene", "s1"});
  // The shell records the attempt although it fails. The book and scene assigned to "book-1" must
  // be taken back, or later launches of that book would be sent to a window that does not exist.
  EXPECT_EQ(t.h.shell.opened, Args{"book-1"});
  EXPECT_FALSE(t.h.ctx.open.window_of_book("/b/two.quirel"));
  EXPECT_FALSE(t.h.ctx.open.take_wanted_scene("book-1"));

  t.h.shell.fail_open = false;
  t.launch({"/b/two.quirel"});
  // The failed label is not used again, so the next window is "book-2".
  EXPECT_EQ(t.h.shell.opened, (Args{"book-1", "book-2"}));
  EXPECT_EQ(t.h.ctx.open.window_of_book("/b/two.quirel"), "book-2");
}

TEST(HandOver, ANewWindowSitsBesideTheCurrentOneInLogicalPixels) {
  HandOver t;
  t.hold("main", "/b/one.quirel", "id-1");
  // The position is divided by the scale first and then moved by 32 on both axes: 100 / 1.5 + 32
  // is about 98.667, and 60 / 1.5 + 32 is 72.
  t.h.shell.frames["main"] = {100, 60, 1.5};
  t.launch({"/b/two.quirel"});
  ASSERT_EQ(t.h.shell.positions.size(), 1u);
  ASSERT_TRUE(t.h.shell.positions[0]);
  EXPECT_NEAR(t.h.shell.positions[0]->x, 98.667, 0.001);
  EXPECT_NEAR(t.h.shell.positions[0]->y, 72.0, 0.001);

  // No readable frame: the shell places it.
  t.h.shell.frames.clear();
  t.launch({"/b/three.quirel"});
  EXPECT_FALSE(t.h.shell.positions[1]);
}

TEST(HandOver, TwoQuickLaunchesOfOneBookNeverMakeAnEmptyWindow) {
  // The other launch assigns the book between this launch's look-up and its
  // own assignment; open_book_window is where the two meet.
  HandOver t;
  t.hold("book-7", "/b/race.quirel");
  // Called directly, because hand_over would find the book in its own look-up and never get this
  // far.
  launch::open_book_window(t.h.ctx, t.numbers, "/b/race.quirel", std::nullopt, "s2");
  EXPECT_TRUE(t.h.shell.opened.empty());
  EXPECT_EQ(t.h.shell.focused, Args{"book-7"});
  EXPECT_EQ(t.event_names(), Args{R"(book-7 go-to-scene "s2")"});
  // The scene went out as an event to "book-7", so nothing may be left waiting under a label that
  // was never opened.
  EXPECT_FALSE(t.h.ctx.open.take_wanted_scene("book-1"));
  EXPECT_EQ(t.h.ctx.open.window_of_book("/b/race.quirel"), "book-7");
}

TEST(HandOver, ACopyGoesToTheWindowOfItsBookWhateverHasTheFocus) {
  HandOver t;
  std::string copy = t.h.data.file("Copy.PROOF");
  // The id inside the file decides where the copy goes: "id-2" is open in "book-3", so the focus
  // on "book-1" does not matter. The capitals in the file's ending do not matter either.
  testing::write_copy(copy, {{"format", "quirel-proof"}, {"book_id", "id-2"}});
  t.hold("book-1", "/b/one.quirel", "id-1");
  t.hold("book-3", "/b/two.quirel", "id-2");
  t.h.shell.focus_holder = "book-1";
  t.launch({copy, "--scene", "s1"});
  EXPECT_EQ(t.h.shell.focused, Args{"book-3"});
  ASSERT_EQ(t.h.shell.events.size(), 1u);
  EXPECT_EQ(t.h.shell.events[0].window, "book-3");
  EXPECT_EQ(t.h.shell.events[0].event, "launched-with");
  EXPECT_EQ(t.h.shell.events[0].payload.dump(), R"({"path":")" + copy + R"(","kind":"proof"})");
  EXPECT_TRUE(t.h.shell.opened.empty());
}

TEST(HandOver, ACopyWhoseBookIsOpenNowhereOpensAWindowThatIsToldAtBoot) {
  HandOver t;
  std::string copy = t.h.data.file("c.proof");
  testing::write_copy(copy, {{"format", "quirel-proof"}, {"book_id", "id-9"}});
  // A window that was only given the book does not count for a copy.
  t.hold("main", "/b/nine.quirel");
  // The launch names the copy relative to its own folder, so the stored record must hold the
  // absolute path.
  t.cwd = t.h.data.path().string();
  t.launch({"c.proof"});
  EXPECT_EQ(t.h.shell.opened, Args{"book-1"});
  auto record = t.h.ctx.open.take_launch_record("book-1");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->path, copy);
  EXPECT_EQ(record->kind, "proof");
  EXPECT_TRUE(t.h.shell.events.empty());
}

TEST(HandOver, AnUnreadableCopyGoesToTheFocusedWindowOrAnyWindow) {
  HandOver t;
  std::string book = t.h.data.file("book.proof");
  // Named like a copy, but its format says book. Its id is therefore not used, even though
  // "book-2" has that id open, and the focused window gets it. The kind still goes by the file's
  // ending.
  testing::write_copy(book, {{"format", "quirel-book"}, {"book_id", "id-1"}});
  t.hold("book-2", "/b/one.quirel", "id-1");
  t.h.shell.focus_holder = "main";
  t.launch({book});
  EXPECT_EQ(t.event_names(), Args{"main launched-with {\"path\":\"" + book + "\",\"kind\":\"proof\"}"});

  // With no window focused, the first one listed is used. A file that does not exist is still
  // handed over, as is one that cannot be read as a copy.
  t.h.shell.focus_holder.clear();
  t.launch({"/nowhere/missing.proof"});
  ASSERT_EQ(t.h.shell.events.size(), 2u);
  EXPECT_EQ(t.h.shell.events[1].window, "book-2");  // the first listed window

  // With no window left, a new one is opened and the path waits for it as a launch record.
  t.h.shell.windows.clear();
  t.launch({"/nowhere/missing.proof"});
  EXPECT_EQ(t.h.shell.opened, Args{"book-1"});
  EXPECT_EQ(t.h.ctx.open.take_launch_record("book-1")->path, "/nowhere/missing.proof");
}

TEST(HandOver, TheSecondLaunchReturnsAtOnceAndDecidesOnThePool) {
  HandOver t;
  t.hold("main", "/b/one.quirel", "id-1");
  std::promise<std::thread::id> ran;
  // The callback runs on the thread that made the decision and reports its id. Waiting for it also
  // makes sure the decision is finished before the shell is read, and that `t` outlives the work
  // that uses it.
  launch::on_second_launch(t.h.ctx, t.numbers, {"quirel", "/b/two.quirel"}, "/",
                           [&] { ran.set_value(std::this_thread::get_id()); });
  auto where = ran.get_future().get();
  EXPECT_NE(where, std::this_thread::get_id());
  EXPECT_EQ(t.h.shell.opened, Args{"book-1"});
}

}  // namespace
}  // namespace quirel
