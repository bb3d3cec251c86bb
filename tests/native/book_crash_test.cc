// A writer process killed at random moments never costs a write it was
// answered for, and never leaves a book that cannot be opened.
//
// The child is the real headless host. The test plays the page: it sends
// text, outline and history one command at a time and keeps two models, the
// state after the last answered write and the state after the write in
// flight. After each SIGKILL the file must pass the integrity check, open,
// and hold exactly one of the two.
//
// QUIREL_CRASH_ROUNDS sets the number of kills (bench/crash_kill runs
// hundreds); QUIREL_CRASH_SEED repeats a run.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <random>
#include <thread>

#include "support/harness.h"
#include "support/headless_child.h"

namespace quirel {
namespace {

using testing::Harness;
using testing::HeadlessChild;
using testing::TempDir;

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// What the page believes the book holds.
struct Model {
  Json book;
  std::vector<Json> log;
};

struct Op {
  std::string command;
  Json args;
  Model after;
};

class Writer {
 public:
  explicit Writer(std::uint32_t seed) : rng_(seed) {}

  Op next(const Model& now) {
    Op op{"", Json::object(), now};
    int roll = pick(0, 99);
    auto ids = paragraph_ids(now.book);
    if (roll < 50 && !ids.empty()) {
      std::string id = ids[pick(0, static_cast<int>(ids.size()) - 1)];
      std::string text = words();
      op.command = "save_text";
      op.args = {{"paragraphId", id}, {"text", text}};
      if (pick(0, 3) == 0) op.args["marks"] = {{{"from", 0}, {"to", 1}, {"type", "em"}}};
      for_paragraph(op.after.book, id, [&](Json& p) {
        p["text"] = text;
        if (op.args.contains("marks")) {
          p["marks"] = op.args["marks"];
        } else {
          p.erase("marks");
        }
      });
    } else if (roll < 75) {
      reshape(op.after.book);
      op.command = "save_structure";
      op.args = {{"book", op.after.book}};
    } else {
      Json entries = Json::array();
      std::int64_t seq = now.log.empty() ? 0 : now.log.back()["seq"].get<std::int64_t>();
      for (int i = pick(1, 5); i > 0; --i) {
        Json e = {{"seq", ++seq}, {"at", "2024-05-01T10:00:00.000Z"}, {"kind", "paragraph.version"},
                  {"id", ids.empty() ? "none" : ids[pick(0, static_cast<int>(ids.size()) - 1)]}, {"text", words()}};
        entries.push_back(e);
        op.after.log.push_back(e);
      }
      op.command = "append_entries";
      op.args = {{"entries", entries}};
    }
    return op;
  }

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  std::string words() {
    std::string out;
    for (int i = pick(1, 40); i > 0; --i) out += "word" + std::to_string(counter_++) + " ";
    return out;
  }

  static std::vector<std::string> paragraph_ids(const Json& book) {
    std::vector<std::string> out;
    for (auto& c : book["chapters"])
      for (auto& s : c["scenes"])
        for (auto& p : s["paragraphs"]) out.push_back(p["id"]);
    return out;
  }

  template <class F>
  static void for_paragraph(Json& book, const std::string& id, F f) {
    for (auto& c : book["chapters"])
      for (auto& s : c["scenes"])
        for (auto& p : s["paragraphs"])
          if (p["id"] == id) f(p);
  }

  // Adds, removes or moves a record, or renames one; the outline stays small.
  void reshape(Json& book) {
    auto& chapters = book["chapters"];
    std::string tag = std::to_string(counter_++);
    int roll = pick(0, 4);
    if (roll == 0 || chapters.empty()) {
      chapters.push_back({{"id", "c" + tag},
                          {"title", "Chapter " + tag},
                          {"dropCap", pick(0, 4)},
                          {"wordTarget", pick(0, 5000)},
                          {"scenes", {{{"id", "s" + tag}, {"title", ""}, {"paragraphs", {{{"id", "p" + tag}, {"text", words()}, {"parents", Json::array()}}}}}}}});
    } else if (roll == 1 && chapters.size() > 2) {
      chapters.erase(chapters.begin() + pick(0, static_cast<int>(chapters.size()) - 1));
    } else {
      auto& chapter = chapters[pick(0, static_cast<int>(chapters.size()) - 1)];
      if (chapter["scenes"].empty()) return;
      auto& scene = chapter["scenes"][pick(0, static_cast<int>(chapter["scenes"].size()) - 1)];
      auto& paragraphs = scene["paragraphs"];
      if (roll == 2 || paragraphs.empty()) {
        Json fresh = Json::object({{"id", "p" + tag}, {"text", words()}, {"parents", Json::array({"p0"})}});
        paragraphs.insert(paragraphs.begin() + pick(0, static_cast<int>(paragraphs.size())), fresh);
      } else if (roll == 3 && paragraphs.size() > 1) {
        // Move the first paragraph of this scene to the front of the book.
        Json moved = paragraphs[0];
        paragraphs.erase(paragraphs.begin());
        auto& first = chapters[0]["scenes"];
        if (!first.empty()) {
          first[0]["paragraphs"].insert(first[0]["paragraphs"].begin(), moved);
        } else {
          paragraphs.push_back(moved);
        }
      } else {
        scene["title"] = "Scene " + tag;
        book["title"] = "Book " + tag;
      }
    }
  }

  std::mt19937 rng_;
  long counter_ = 0;
};

// The outline as the file gives it back: the records' own defaults applied.
std::string normal(const Json& book) { return Json::parse(book.dump()).dump(); }

std::vector<Json> stored_log(const std::string& path) {
  std::vector<Json> out;
  auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE);
  auto stmt = db->prepare("SELECT entry FROM log ORDER BY seq");
  while (stmt->step().value()) out.push_back(Json::parse(stmt->text(0)));
  return out;
}

std::string integrity(const std::string& path) {
  auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE);
  if (!db) return db.error().text();
  auto stmt = db->prepare("PRAGMA integrity_check");
  if (!stmt) return stmt.error().text();
  auto row = stmt->step();
  if (!row || !*row) return "no answer";
  return stmt->text(0);
}

TEST(BookCrash, EveryAnsweredWriteSurvivesAKill) {
  const int rounds = env_int("QUIREL_CRASH_ROUNDS", 4);
  const auto seed = static_cast<std::uint32_t>(env_int("QUIREL_CRASH_SEED", static_cast<int>(std::random_device()())));
  SCOPED_TRACE("QUIREL_CRASH_SEED=" + std::to_string(seed));
  Writer writer(seed);
  Harness h;
  TempDir dir, home;
  std::string path = dir.file("crash.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "Crash"}}).ok);

  Model answered;
  int total_answers = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    HeadlessChild child({{"XDG_DATA_HOME", home.path().string()}});
    ASSERT_TRUE(child.running());
    auto opened = child.call(0, "book_open", {{"path", path}});
    ASSERT_TRUE(opened && opened->contains("ok")) << (opened ? opened->dump() : "no answer");
    answered.book = (*opened)["ok"]["book"];

    // Kill after a random while, from another thread, mid-conversation.
    std::atomic<bool> done{false};
    int delay_ms = writer.pick(5, 250);
    std::thread killer([&, pid = child.pid()] {
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
      while (!done && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      ::kill(pid, SIGKILL);
    });
    std::optional<Model> in_flight;
    std::string refused;
    for (int id = 1;; ++id) {
      Op op = writer.next(answered);
      in_flight = op.after;
      auto answer = child.call(id, op.command, op.args);
      if (!answer) break;
      if (!answer->contains("ok")) {
        refused = op.command + ": " + answer->dump();
        break;
      }
      answered = std::move(op.after);
      in_flight.reset();
      ++total_answers;
    }
    done = true;
    killer.join();
    child.kill();
    ASSERT_EQ(refused, "");

    ASSERT_EQ(integrity(path), "ok");
    auto reopened = h.call("book_open", {{"path", path}});
    ASSERT_TRUE(reopened.ok) << reopened.error;
    std::string book = normal(reopened.value["book"]);
    auto log = stored_log(path);
    bool is_answered = book == normal(answered.book) && log == answered.log;
    bool is_in_flight = in_flight && book == normal(in_flight->book) && log == in_flight->log;
    ASSERT_TRUE(is_answered || is_in_flight) << "stored " << book << "\nanswered " << normal(answered.book);
    if (!is_answered) answered = std::move(*in_flight);
    EXPECT_EQ(reopened.value["log"]["lastSeq"], answered.log.empty() ? 0 : answered.log.back()["seq"].get<int>());
    ASSERT_TRUE(h.call("book_close").ok);
  }
  EXPECT_GT(total_answers, 0);
}

// A kill while a book is being made or copied leaves every name either free
// to be made again or holding a whole book that opens; a copy's target holds
// the earlier copy or the new one.
TEST(BookCrash, AKillWhileMakingOrCopyingLeavesNothingInTheWay) {
  const int rounds = env_int("QUIREL_CRASH_ROUNDS", 4);
  const auto seed = static_cast<std::uint32_t>(env_int("QUIREL_CRASH_SEED", static_cast<int>(std::random_device()())));
  SCOPED_TRACE("QUIREL_CRASH_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);
  Harness h;
  TempDir dir, home;
  std::string source = dir.file("source.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", source}, {"title", "Source"}}).ok);

  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    HeadlessChild child({{"XDG_DATA_HOME", home.path().string()}});
    ASSERT_TRUE(child.running());
    auto opened = child.call(0, "book_open", {{"path", source}});
    ASSERT_TRUE(opened && opened->contains("ok")) << (opened ? opened->dump() : "no answer");
    // One book is made before the clock starts, however slow the disk.
    std::string first = "new-" + std::to_string(round) + "-0.quirel";
    auto made_first = child.call(1000, "book_create", {{"path", dir.file(first)}, {"title", "First"}}, "maker");
    ASSERT_TRUE(made_first && made_first->contains("ok")) << (made_first ? made_first->dump() : "no answer");
    std::vector<std::string> made = {first};

    std::atomic<bool> done{false};
    int delay_ms = std::uniform_int_distribution<int>(1, 150)(rng);
    std::thread killer([&, pid = child.pid()] {
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
      while (!done && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      ::kill(pid, SIGKILL);
    });
    std::string refused;
    for (int id = 1;; ++id) {
      // New books under new names from a window of their own; copies over
      // the same three names, so most replace an earlier copy.
      bool create = id % 2 == 1;
      std::string name = create ? "new-" + std::to_string(round) + "-" + std::to_string(id) + ".quirel"
                                : "copy-" + std::to_string(id % 3) + ".quirel";
      auto answer = create ? child.call(id, "book_create", {{"path", dir.file(name)}, {"title", name}}, "maker")
                           : child.call(id, "copy_book", {{"to", dir.file(name)}});
      if (!answer) break;
      if (!answer->contains("ok")) {
        refused = name + ": " + answer->dump();
        break;
      }
      if (create) made.push_back(name);
      }
    done = true;
    killer.join();
    child.kill();
    ASSERT_EQ(refused, "");

    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      if (name.front() == '.') continue;  // a side file the kill left: in nobody's way
      SCOPED_TRACE(name);
      ASSERT_EQ(integrity(entry.path().string()), "ok");
      auto book = h.call("book_open", {{"path", entry.path().string()}});
      ASSERT_TRUE(book.ok) << book.error;
      ASSERT_TRUE(h.call("book_close").ok);
      std::erase(made, name);
    }
    EXPECT_EQ(made, std::vector<std::string>{}) << "answered as made, but gone";
    // The name in flight, if it was never linked into place, is free again.
    for (int id = 1; id < 200; id += 2) {
      std::string path = dir.file("new-" + std::to_string(round) + "-" + std::to_string(id) + ".quirel");
      if (std::filesystem::exists(path)) continue;
      auto again = h.call("book_create", {{"path", path}, {"title", "Again"}});
      ASSERT_TRUE(again.ok) << again.error;
      break;
    }
  }
}

}  // namespace
}  // namespace quirel
