/*
 * Drives the command router through Harness and compares the answers a window would get: a value,
 * an error text, or word that the name is not handled. State such as launch records, wanted scenes
 * and assigned books is set directly in the harness's context and then read back through commands.
 * The last case adds commands of its own to check how often a task answers.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "commands/args.h"
#include "support/harness.h"

namespace quirel {
namespace {

using testing::Harness;

TEST(Router, UnknownNamesAreNotHandled) {
  Harness h;
  // Names must match whole and by case, so near misses such as a trailing space are not handled.
  for (const char* name : {"About", "abou", "about ", "", "book_open_"}) {
    auto out = h.call(name);
    EXPECT_FALSE(out.handled) << name;
    EXPECT_EQ(out.error, std::string("Command ") + name + " not found");
  }
}

TEST(Router, AboutAnswersVersionBuiltDevInOrder) {
  Harness h;
  auto out = h.call("about");
  ASSERT_TRUE(out.ok);
  // Twenty-one characters reach just past the version to the first letter of the next key, which
  // checks the order without fixing the build time.
  EXPECT_EQ(out.value.dump().substr(0, 21), R"({"version":"1.0.2","b)");
  EXPECT_TRUE(out.value["built"].is_number_integer());
  EXPECT_GT(out.value["built"].get<long long>(), 1600000000000LL);
  EXPECT_EQ(out.value["dev"], false);
}

TEST(Router, AboutOpenTakesOnlyItsTwoLinks) {
  Harness h;
  for (const char* which : {"Site", "", "site ", "HELP"}) {
    auto out = h.call("about_open", {{"which", which}});
    EXPECT_EQ(out.error, "About has no such link.") << which;
  }
  // The refused names must not have reached the opener, so the two entries counted below come from
  // the good calls alone.
  EXPECT_TRUE(h.opener.opened.empty());
  EXPECT_TRUE(h.call("about_open", {{"which", "site"}}).ok);
  EXPECT_TRUE(h.call("about_open", {{"which", "help"}}).ok);
  ASSERT_EQ(h.opener.opened.size(), 2u);
  // rfind from position 0 can match only at the start, so this checks the scheme and leaves the
  // rest of the address free.
  EXPECT_EQ(h.opener.opened[0].rfind("https://", 0), 0u);
  EXPECT_EQ(h.opener.opened[1].rfind("mailto:", 0), 0u);

  h.opener.fail = "no handler for this address";
  EXPECT_EQ(h.call("about_open", {{"which", "site"}}).error, "Could not open it: no handler for this address");
}

TEST(Router, ArgumentFaultsUseTheBridgeWording) {
  Harness h;
  EXPECT_EQ(h.call("about_open").error,
            "invalid args `which` for command `about_open`: command about_open missing required key which");
  EXPECT_EQ(h.call("about_open", {{"which", 5}}).error,
            "invalid args `which` for command `about_open`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(h.call("about_open", {{"which", nullptr}}).error,
            "invalid args `which` for command `about_open`: invalid type: null, expected a string");
}

TEST(Router, TakeOnceCommandsAnswerOnceThenNull) {
  Harness h;
  EXPECT_TRUE(h.call("launched_with").value.is_null());
  EXPECT_TRUE(h.call("wanted_scene").value.is_null());
  h.ctx.open.set_launch_record("main", {"/books/a.proof", "proof"});
  h.ctx.open.set_wanted_scene("main", "s-1");
  auto first = h.call("launched_with");
  EXPECT_EQ(first.value.dump(), R"({"path":"/books/a.proof","kind":"proof"})");
  EXPECT_TRUE(h.call("launched_with").value.is_null());
  // Another window does not see this window's record.
  h.ctx.open.set_wanted_scene("main", "s-2");
  // The null given to book-1 must not use up the scene kept for main, which the next call still
  // gets.
  EXPECT_TRUE(h.call("wanted_scene", Json::object(), "book-1").value.is_null());
  EXPECT_EQ(h.call("wanted_scene").value, "s-2");
  EXPECT_TRUE(h.call("wanted_scene").value.is_null());
}

TEST(Router, BookPathCountsOnlyAnOpenedBook) {
  Harness h;
  // assign_book alone leaves book_path null. The path is given once open_books has an entry for
  // the window.
  h.ctx.open.assign_book("main", "/books/a.quirel");
  EXPECT_TRUE(h.call("book_path").value.is_null());
  h.ctx.open.books([](WindowBooks& t) { t.open_books["main"] = {"/books/a.quirel", "id-1"}; });
  EXPECT_EQ(h.call("book_path").value, "/books/a.quirel");
}

// Task commands answer exactly once from the pool, also when their work throws.
std::atomic<int> g_task_runs{0};
// The second reply must be dropped, so the caller sees "done".
void answering_task(Context&, Call& call) {
  ++g_task_runs;
  call.reply.ok("done");
  call.reply.ok("twice");
}
void throwing_task(Context&, Call&) { throw std::runtime_error("disk on fire"); }
// Returns without replying, which has to become an error so that the caller is not left waiting.
void silent_task(Context&, Call&) {}
constexpr Command kTestCommands[] = {
    {"test_answer", answering_task, Runs::task},
    {"test_throw", throwing_task, Runs::task},
    {"test_silent", silent_task, Runs::task},
};

TEST(Router, TasksAnswerExactlyOnce) {
  Harness h;
  h.ctx.extra_commands = kTestCommands;
  auto out = h.call("test_answer");
  EXPECT_EQ(out.value, "done");
  EXPECT_EQ(h.call("test_throw").error, "disk on fire");
  EXPECT_EQ(h.call("test_silent").error, "The command gave no answer.");
  EXPECT_EQ(g_task_runs.load(), 1);
}

}  // namespace
}  // namespace quirel
