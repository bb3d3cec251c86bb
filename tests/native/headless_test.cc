/*
 * Feeds the headless host request lines in one batch and checks what it prints after it has ended.
 * A request with an id is matched to its answer by that id, while a line the host cannot use is
 * reported under "bad" and the lines after it are still answered.
 */
#include <gtest/gtest.h>

#include "support/headless.h"

namespace quirel {
namespace {

using testing::run_headless;

TEST(HeadlessHost, AnswersTheShellCommandsThroughStandardInput) {
  auto run = run_headless({
      R"({"id": 1, "command": "about"})",
      R"({"id": 2, "command": "book_path"})",
      R"({"id": 3, "command": "launched_with"})",
      R"({"id": 4, "window": "book-1", "command": "wanted_scene", "args": {}})",
      R"({"id": 5, "command": "About"})",
      R"({"id": 6, "command": "about_open", "args": {"which": 1}})",
      R"(this is not json)",
      R"({"id": 7, "command": "about_open", "args": {"which": "nowhere"}})",
      R"({"window": "book-1", "destroyed": true})",
  });
  EXPECT_EQ(run.exit_code, 0);
  auto about = run.answer(1);
  ASSERT_TRUE(about.contains("ok")) << about;
  EXPECT_EQ(about["ok"]["version"], "1.0.2");
  EXPECT_EQ(about["ok"]["dev"], false);
  EXPECT_TRUE(run.answer(2)["ok"].is_null());
  EXPECT_TRUE(run.answer(3)["ok"].is_null());
  EXPECT_TRUE(run.answer(4)["ok"].is_null());
  EXPECT_EQ(run.answer(5)["error"], "Command About not found");
  // The type of an argument is checked before its value is looked up, so the integer gets a
  // different error from the unknown link name in request 7.
  EXPECT_EQ(run.answer(6)["error"],
            "invalid args `which` for command `about_open`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(run.answer(7)["error"], "About has no such link.");
  int bad = 0;
  for (const auto& line : run.lines) bad += line.contains("bad");
  EXPECT_EQ(bad, 1);
  // Seven answers and one bad line make eight, so the "destroyed" notice must print nothing of its
  // own.
  EXPECT_EQ(run.lines.size(), 8u);
}

TEST(HeadlessHost, AWaitThatIsNotABooleanIsABadLineNotTheEnd) {
  auto run = run_headless({
      R"({"wait": 1})",
      R"({"wait": "yes"})",
      R"({"id": 1, "command": "about"})",
      R"({"wait": true})",
      R"({"id": 2, "command": "book_path"})",
  });
  EXPECT_EQ(run.exit_code, 0);
  int bad = 0;
  for (const auto& line : run.lines) bad += line.contains("bad");
  EXPECT_EQ(bad, 2);
  EXPECT_TRUE(run.answer(1).contains("ok")) << run.answer(1);
  EXPECT_TRUE(run.answer(2).contains("ok")) << run.answer(2);
}

}  // namespace
}  // namespace quirel
