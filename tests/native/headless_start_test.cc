/*
 * Starts the headless host with a command line or with launch lines on standard input, then checks
 * the JSON lines it prints. Answers are found by the id of their request, window notices and bad
 * lines by a key they carry. Each test passes the host an environment whose data, config and
 * runtime folders lie in its own temporary folder, so lists left by one run do not reach the next.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/harness.h"
#include "support/headless.h"

namespace quirel {
namespace {

using testing::run_headless;
using testing::TempDir;

// The headless host runs the writer program's own start-up: its arguments
// are the program's command line, its working folder the launch's.
struct Start {
  TempDir dir;
  std::map<std::string, std::string> env() const {
    return {{"XDG_DATA_HOME", dir.file("local")},
            {"XDG_CONFIG_HOME", dir.file("config")},
            {"XDG_RUNTIME_DIR", dir.path().string()}};
  }
};

// Keeps the printed order and looks for the key, not its value: a line with "focused" false would
// be kept too.
std::vector<Json> lines_with(const testing::HeadlessRun& run, const std::string& key) {
  std::vector<Json> out;
  for (const auto& line : run.lines) {
    if (line.contains(key)) out.push_back(line);
  }
  return out;
}

TEST(HeadlessStart, TheCommandLineGivesMainItsBookAndScene) {
  Start s;
  std::string book = s.dir.file("b.quirel");
  auto run = run_headless(
      {
          R"({"id": 1, "command": "wanted_scene"})",
          R"({"id": 2, "command": "launched_with"})",
          R"({"wait": true})",
          // The book main was given answers a later launch from any folder.
          R"({"launch": ["quirel", ")" + book + R"(", "--scene", "s2"], "cwd": "/"})",
      },
      s.env(), {"notes.txt", "b.quirel", "--scene", "s1"}, s.dir.path().string());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.answer(1)["ok"], "s1");
  EXPECT_TRUE(run.answer(2)["ok"].is_null());
  // The launch from "/" names the book by its absolute path, while main was given the relative
  // b.quirel. Focusing main shows that the two were matched.
  EXPECT_EQ(lines_with(run, "focused"), (std::vector<Json>{{{"window", "main"}, {"focused", true}}}));
  auto events = lines_with(run, "event");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (Json{{"event", "go-to-scene"}, {"window", "main"}, {"payload", "s2"}}));
  EXPECT_TRUE(lines_with(run, "opened").empty());
}

TEST(HeadlessStart, ACopyOnTheCommandLineIsAnsweredOnceWithItsAbsolutePath) {
  Start s;
  auto run = run_headless({R"({"id": 1, "command": "launched_with"})", R"({"id": 2, "command": "launched_with"})"},
                          s.env(), {"marks/Copy.PROOF"}, s.dir.path().string());
  // The relative argument comes back joined to the working folder with its letter case kept, and
  // the upper-case ending still counts as a proof.
  EXPECT_EQ(run.answer(1)["ok"].dump(), R"({"kind":"proof","path":")" + s.dir.file("marks/Copy.PROOF") + R"("})");
  EXPECT_TRUE(run.answer(2)["ok"].is_null());
}

TEST(HeadlessStart, SecondLaunchesOpenBookWindowsAndSendEventsToThemOnly) {
  Start s;
  std::string cwd = s.dir.path().string();
  auto run = run_headless(
      {
          R"({"launch": ["quirel", "one.quirel"], "cwd": ")" + cwd + R"("})",
          R"({"wait": true})",
          R"({"launch": ["quirel", "ONE.quirel", "--scene", "s3"], "cwd": ")" + cwd + R"("})",
          R"({"wait": true})",
          R"({"id": 1, "window": "book-1", "command": "wanted_scene"})",
          R"({"launch": "one.quirel"})",
      },
      s.env());
  EXPECT_EQ(run.exit_code, 0);
  // Two launches open one window: one.quirel and ONE.quirel are taken as the same book, so the
  // second focuses book-1.
  EXPECT_EQ(lines_with(run, "opened"), (std::vector<Json>{{{"window", "book-1"}, {"opened", true}}}));
  EXPECT_EQ(lines_with(run, "focused"), (std::vector<Json>{{{"window", "book-1"}, {"focused", true}}}));
  EXPECT_EQ(lines_with(run, "event"),
            (std::vector<Json>{{{"event", "go-to-scene"}, {"window", "book-1"}, {"payload", "s3"}}}));
  EXPECT_TRUE(run.answer(1)["ok"].is_null());  // the scene went as an event, not to the registry
  EXPECT_EQ(lines_with(run, "bad").size(), 1u);
}

TEST(HeadlessStart, TheFirstStartCopiesTheOlderBookLists) {
  Start s;
  std::filesystem::create_directories(s.dir.file("local/Quirel"));
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the host starts.
  std::ofstream(s.dir.file("local/Quirel/recent-books.txt")) << "/a.quirel\n";
  auto run = run_headless({}, s.env());
  EXPECT_EQ(run.exit_code, 0);
  std::ifstream copied(s.dir.file("local/app.quirel.desktop/recent-books.txt"));
  std::string line;
  std::getline(copied, line);
  EXPECT_EQ(line, "/a.quirel");
}

}  // namespace
}  // namespace quirel
