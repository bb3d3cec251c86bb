/*
 * Checks what the program does with its command line and data folder before the main window
 * appears. The first tests take the helpers one at a time: picking a book or copy and a scene from
 * the arguments, joining a relative path to the launch folder, and copying older lists into a new
 * data folder. The OnSetup tests then run those steps together through on_setup and read the
 * outcome from the context's folders, its open-book tables and a fake shell. The take_ calls there
 * are made after setup, since setup is what fills those tables. A last test covers which window
 * labels may ask for which operations.
 */
#include "lib/start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/harness.h"
#include "support/scoped_env.h"

namespace quirel {
namespace {

using testing::FakeShell;
using testing::TempDir;

using Args = std::vector<std::string>;

// A file that can't be opened reads as an empty string, so a missing copy shows up as a mismatch
// with the expected text.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Makes the parent folders first, because an ofstream does not create them, and replaces whatever
// the file held.
void write_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

TEST(LaunchArguments, TheFirstBookOrCopyAfterTheProgramPathCounts) {
  struct Case {
    Args args;
    std::optional<std::string> path;
    std::string kind;
  };
  // Extensions match in any letter case, but the path comes back as typed. Something must stand
  // before the extension in the last component: ".quirel" has nothing there and is passed over,
  // while "..quirel" has a dot and counts.
  const Case cases[] = {
      {{"quirel"}, std::nullopt, ""},
      {{"a/b.quirel"}, std::nullopt, ""},  // the program path itself never counts
      {{"quirel", "/books/Novel.QUIREL"}, "/books/Novel.QUIREL", "book"},
      {{"quirel", "notes.txt", "b.quirel", "c.proof"}, "b.quirel", "book"},
      {{"quirel", "c.Proof", "b.quirel"}, "c.Proof", "proof"},
      {{"quirel", ".quirel"}, std::nullopt, ""},
      {{"quirel", "/books/.quirel"}, std::nullopt, ""},
      {{"quirel", "..quirel"}, "..quirel", "book"},
      {{"quirel", "b.quirel.txt", "--scene", "s"}, std::nullopt, ""},
      {{"quirel", "/a.quirel/notes"}, std::nullopt, ""},  // only the final component
      {{"quirel", "dir.v2/b.quirel"}, "dir.v2/b.quirel", "book"},
      {{"quirel", "b.quirelx", "x.pro"}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto record = launch_target(c.args);
    std::string line = ::testing::PrintToString(c.args);
    ASSERT_EQ(record.has_value(), c.path.has_value()) << line;
    // Both sides are empty here, as the assertion above has just shown, and reading the record
    // would be undefined.
    if (!record) continue;
    EXPECT_EQ(record->path, *c.path) << line;
    EXPECT_EQ(record->kind, c.kind) << line;
  }
}

TEST(LaunchArguments, OnlyTheFirstSceneSwitchWithAValidIdCounts) {
  const std::string longest(128, 'a');
  struct Case {
    Args args;
    std::optional<std::string> scene;
  };
  // An id of 128 characters is accepted and one of 129 is not. The first switch settles the
  // matter: after "bad id" is refused, the later "good" is not tried.
  const Case cases[] = {
      {{"quirel", "b.quirel", "--scene", "ch1_s-2"}, "ch1_s-2"},
      {{"quirel", "b.quirel", "--scene", longest}, longest},
      {{"quirel", "b.quirel", "--scene", longest + "a"}, std::nullopt},
      {{"quirel", "b.quirel", "--scene", "s.1"}, std::nullopt},
      {{"quirel", "b.quirel", "--scene", "é"}, std::nullopt},
      {{"quirel", "b.quirel", "--scene", ""}, std::nullopt},
      {{"quirel", "b.quirel", "--scene"}, std::nullopt},
      {{"quirel", "--scene", "bad id", "--scene", "good"}, std::nullopt},
      {{"quirel", "--Scene", "s1"}, std::nullopt},
      {{"--scene", "s0", "b.quirel"}, "s0"},  // the program path's place counts too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scene_argument(c.args), c.scene) << ::testing::PrintToString(c.args);
  }
}

TEST(LaunchArguments, RelativePathsAreReadAgainstTheLaunchFolder) {
  EXPECT_EQ(absolute_from("b.quirel", "/home/w/books"), "/home/w/books/b.quirel");
  EXPECT_EQ(absolute_from("./b.quirel", "/home/w/books/"), "/home/w/books/b.quirel");
  // The join works on text alone: a leading "./" is dropped, but ".." stays in the path.
  EXPECT_EQ(absolute_from("../b.quirel", "/home/w"), "/home/w/../b.quirel");
  EXPECT_EQ(absolute_from("b.quirel", "/"), "/b.quirel");
  EXPECT_EQ(absolute_from("/abs/b.quirel", "/home/w"), "/abs/b.quirel");
  EXPECT_EQ(absolute_from("b.quirel", ""), "b.quirel");
}

TEST(LaunchArguments, BytesThatAreNoTextBecomeReplacementCharacters) {
  char program[] = "quirel";
  char bad[] = "caf\xe9.quirel";
  char* argv[] = {program, bad};
  // The byte E9 would open a three-byte UTF-8 sequence, but a full stop follows, so that single
  // byte becomes one U+FFFD and the rest of the name survives.
  EXPECT_EQ(arguments_as_text(2, argv), (Args{"quirel", "caf\xef\xbf\xbd.quirel"}));
}

TEST(FirstRunCopy, CopiesTheOlderListsOnceAndLeavesThemInPlace) {
  TempDir dir;
  auto data = dir.path() / "app.quirel.desktop", former = dir.path() / "Quirel";
  write_file(former / "recent-books.txt", "/a.quirel\n");
  write_file(former / "last-book.txt", "/a.quirel\n");
  // A last-book list alone does not mark the data folder as settled, so the first copy overwrites
  // this one.
  write_file(data / "last-book.txt", "/stale.quirel\n");

  first_run_copy(data.string(), former.string());
  EXPECT_EQ(read_file(data / "recent-books.txt"), "/a.quirel\n");
  EXPECT_EQ(read_file(data / "last-book.txt"), "/a.quirel\n");
  EXPECT_TRUE(std::filesystem::exists(former / "recent-books.txt"));

  // The data folder has its own list now: later changes stay where they are.
  write_file(former / "recent-books.txt", "/b.quirel\n");
  // Both older lists change, yet neither is copied again: the recent list already in the data
  // folder holds back the pair.
  write_file(former / "last-book.txt", "/b.quirel\n");
  first_run_copy(data.string(), former.string());
  EXPECT_EQ(read_file(data / "recent-books.txt"), "/a.quirel\n");
  EXPECT_EQ(read_file(data / "last-book.txt"), "/a.quirel\n");
}

TEST(FirstRunCopy, NeedsTheOlderRecentList) {
  TempDir dir;
  auto data = dir.path() / "app.quirel.desktop", former = dir.path() / "Quirel";
  write_file(former / "last-book.txt", "/a.quirel\n");
  first_run_copy(data.string(), former.string());
  // Without an older recent list, not even the data folder is created.
  EXPECT_FALSE(std::filesystem::exists(data));

  // Only the recent list is there: it alone is copied.
  std::filesystem::remove(former / "last-book.txt");
  write_file(former / "recent-books.txt", "/r.quirel\n");
  first_run_copy(data.string(), former.string());
  EXPECT_EQ(read_file(data / "recent-books.txt"), "/r.quirel\n");
  EXPECT_FALSE(std::filesystem::exists(data / "last-book.txt"));
}

// Member order matters: dir comes before env, whose initialiser uses its path, and shell comes
// before ctx, which keeps a pointer to it and is destroyed first.
struct SetupFixture {
  SetupFixture() : env("XDG_DATA_HOME", dir.file("local")) { ctx.shell = &shell; }
  TempDir dir;
  testing::ScopedEnv env;
  FakeShell shell;
  Context ctx;
};

TEST(OnSetup, SettlesTheDataFolderRegistersTheBookAndSceneThenShowsMain) {
  SetupFixture f;
  write_file(f.dir.path() / "local/Quirel/recent-books.txt", "/old.quirel\n");
  on_setup(f.ctx, {"quirel", "notes.txt", "Draft.QUIREL", "--scene", "s1"}, "/home/w", Pages::shown);

  EXPECT_EQ(f.ctx.folders.data, f.dir.file("local") + "/app.quirel.desktop");
  EXPECT_EQ(read_file(f.ctx.folders.data + "/recent-books.txt"), "/old.quirel\n");
  EXPECT_EQ(f.ctx.open.window_of_book("/home/w/Draft.QUIREL"), "main");
  EXPECT_EQ(f.ctx.open.take_wanted_scene("main"), "s1");
  // A book is registered to its window directly, so no launch record is left; only a copy leaves
  // one.
  EXPECT_FALSE(f.ctx.open.take_launch_record("main"));
  EXPECT_EQ(f.shell.shown, Args{"main"});
}

TEST(OnSetup, ACopyBecomesALaunchRecordAndASceneWithoutABookIsIgnored) {
  SetupFixture f;
  on_setup(f.ctx, {"quirel", "marks/Copy.proof", "b.quirel", "--scene", "s1"}, "/home/w", Pages::shown);
  auto record = f.ctx.open.take_launch_record("main");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->path, "/home/w/marks/Copy.proof");
  EXPECT_EQ(record->kind, "proof");
  // The copy came first on the command line, so the book after it is not opened, and the scene is
  // dropped with it.
  EXPECT_FALSE(f.ctx.open.window_of_book("/home/w/b.quirel"));
  EXPECT_FALSE(f.ctx.open.take_wanted_scene("main"));

  SetupFixture g;
  on_setup(g.ctx, {"quirel", "--scene", "s1"}, "/home/w", Pages::shown);
  EXPECT_FALSE(g.ctx.open.take_wanted_scene("main"));
  EXPECT_EQ(g.shell.shown, Args{"main"});
}

TEST(PageGrants, WriterWindowsMayAskForWindowOperationsAndNothingElse) {
  const PageGrants grants;
  for (const char* op : {"close", "destroy", "minimise", "toggle-maximise", "full-screen", "start-dragging",
                         "open-dialog", "save-dialog", "watch"}) {
    EXPECT_TRUE(granted(grants, "main", op)) << op;
    EXPECT_TRUE(granted(grants, "book-12", op)) << op;
  }
  EXPECT_FALSE(granted(grants, "setup", "close"));
  // A book window's label needs its number: "book-12" is granted, the bare "book" is not.
  EXPECT_FALSE(granted(grants, "book", "close"));
  EXPECT_FALSE(granted(grants, "main", "eval"));
  // Pins the policy's exact length, so an edit that changes it must update this number too.
  EXPECT_EQ(AppConfig{}.content_security_policy.size(), 130u);
}

}  // namespace
}  // namespace quirel
