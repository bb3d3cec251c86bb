// A window's calls for its book are carried out one after another in the
// order they arrive, however many are sent before the first is answered, as
// a script drives quirel-headless: with or without another program holding
// the book for a while. Each call runs against the book it was sent for, a
// close after the calls before it, and the end of input after every call.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/db_fixture.h"
#include "support/harness.h"
#include "support/headless_child.h"
#include "support/world_tables.h"

namespace quirel {
namespace {

using testing::HeadlessChild;
using testing::rows_of;
using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

// Another program's connection holding a file locked until let go.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& path) {
    auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE);
    EXPECT_TRUE(db) << db.error().text();
    db_ = std::move(db).value();
    auto taken = db_.exec("BEGIN EXCLUSIVE");
    EXPECT_TRUE(taken) << taken.error().text();
  }
  void let_go() {
    if (held_) {
      EXPECT_TRUE(db_.exec("ROLLBACK"));
    }
    held_ = false;
  }
  ~OtherProgram() { let_go(); }

 private:
  db::Connection db_;
  bool held_ = true;
};

struct Request {
  std::string command;
  Json args;
  std::string window = "main";
};

Json mark(const std::string& paragraph, const std::string& note, bool done) {
  return {{"id", "m1"},   {"paragraphId", paragraph},         {"note", note}, {"by", "Ann"},   {"pass", "d1"},
          {"done", done}, {"at", "2026-01-02T03:04:05.000Z"}, {"atSeq", 0},   {"kind", "note"}};
}

Json& first_paragraph(Json& outline) { return outline["chapters"][0]["scenes"][0]["paragraphs"][0]; }

std::string text_of(const std::string& path, const std::string& paragraph) {
  auto rows = rows_of(path, "SELECT text FROM paragraphs WHERE id = '" + paragraph + "'");
  return rows.size() == 1 ? rows[0][0] : "(" + std::to_string(rows.size()) + " rows)";
}

// The real program, with books made and opened in its windows.
struct Host {
  TempDir dir, home;
  HeadlessChild child{{{"XDG_DATA_HOME", home.file("data")}, {"XDG_CONFIG_HOME", home.file("config")}}};
  int next_id = 10000;

  // Makes a book and opens it in `window`; answers its outline.
  Json open(const std::string& path, const std::string& window = "main") {
    auto made = child.call(next_id++, "book_create", {{"path", path}, {"title", "Harbour"}}, window);
    EXPECT_TRUE(made && made->contains("ok")) << (made ? made->dump() : "no answer");
    auto opened = child.call(next_id++, "book_open", {{"path", path}}, window);
    EXPECT_TRUE(opened && opened->contains("ok")) << (opened ? opened->dump() : "no answer");
    return opened ? (*opened)["ok"]["book"] : Json();
  }

  // Sends every request without waiting for an answer (ids from 1), then
  // reads until each is answered; the answers in the order they came out.
  // With `held`, another program holds that file while the requests arrive
  // and for a moment after the host has answered `about` sent behind them.
  // With `end`, input ends right after the requests.
  std::vector<Json> send_all(const std::vector<Request>& requests, const std::string& held = "", bool end = false) {
    std::optional<OtherProgram> other;
    if (!held.empty()) other.emplace(held);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const Request& r = requests[i];
      EXPECT_TRUE(child.send({{"id", i + 1}, {"window", r.window}, {"command", r.command}, {"args", r.args}}));
    }
    std::vector<Json> answers;
    std::set<int> waiting;
    for (std::size_t i = 1; i <= requests.size(); ++i) waiting.insert(static_cast<int>(i));
    // The id of the next line, 0 for a line that answers nothing; -1 at the end.
    auto read_one = [&] {
      auto line = child.next_line();
      if (!line) return -1;
      if (!line->contains("id") || !(*line)["id"].is_number()) return 0;
      const int id = (*line)["id"];
      if (waiting.erase(id)) answers.push_back(*line);
      return id;
    };
    std::future<int> ended;
    if (other) {
      const int about = next_id++;
      child.send({{"id", about}, {"command", "about"}});
      for (int id = 0; id != about && id != -1;) id = read_one();
    }
    if (end) ended = std::async(std::launch::async, [&] { return child.finish(); });
    if (other) {
      // Long enough for the calls to meet the lock; well within the engine's wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      other->let_go();
    }
    if (end) {
      EXPECT_EQ(ended.get(), 0);
    }
    while (!waiting.empty() && read_one() != -1) {
    }
    EXPECT_EQ(waiting, std::set<int>{}) << "never answered";
    return answers;
  }
};

// Every call answered, and each window's in the order it sent them.
void expect_in_order(const std::vector<Request>& requests, const std::vector<Json>& answers,
                     const std::set<int>& refused = {}) {
  std::map<std::string, int> last;
  for (const Json& answer : answers) {
    const int id = answer["id"];
    const Request& r = requests.at(id - 1);
    if (!refused.count(id)) {
      EXPECT_TRUE(answer.contains("ok")) << r.command << " " << answer.dump();
    }
    EXPECT_GT(id, last[r.window]) << r.command << " answered ahead of a call " << r.window << " sent before it";
    last[r.window] = id;
  }
}

class BookQueue : public ::testing::TestWithParam<bool> {
 protected:
  bool held() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Lock, BookQueue, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "HeldAndLetGo" : "None"; });

// One paragraph's versions through both saves, each with its history entry,
// then a mark written after the words it is about: the file ends with the
// last words sent, the history in the order sent, the mark as last sent.
TEST_P(BookQueue, OneParagraphsVersionsAndItsMarkLandInTheOrderSent) {
  Host host;
  const std::string path = host.dir.file("harbour.quirel");
  Json outline = host.open(path);
  const std::string p = first_paragraph(outline)["id"];
  std::vector<Request> requests;
  for (int i = 1; i <= 24; ++i) {
    const std::string words = "Version " + std::to_string(i) + ".";
    if (i % 2) {
      first_paragraph(outline)["text"] = words;
      requests.push_back({"save_structure", {{"book", outline}}});
    } else {
      requests.push_back({"save_text", {{"paragraphId", p}, {"text", words}, {"marks", nullptr}}});
    }
    Json entry = {{"seq", i}, {"at", "t"}, {"kind", "paragraph.version"}, {"id", p}, {"text", words}};
    requests.push_back({"append_entries", {{"entries", Json::array({entry})}}});
    if (i % 6 == 0) requests.push_back({"save_reading_mark", {{"mark", mark(p, words, i % 12 == 0)}}});
  }
  auto answers = host.send_all(requests, held() ? path : "");
  expect_in_order(requests, answers);
  EXPECT_EQ(text_of(path, p), "Version 24.");
  Rows log;
  for (int i = 1; i <= 24; ++i) log.push_back({std::to_string(i), "Version " + std::to_string(i) + "."});
  EXPECT_EQ(rows_of(path, "SELECT seq, json_extract(entry, '$.text') FROM log ORDER BY seq"), log);
  EXPECT_EQ(rows_of(path, "SELECT note, done FROM reading_marks"), (Rows{{"Version 24.", "1"}}));
}

// Structure changes, each adding a paragraph and naming the chapter anew,
// followed by a close: the file holds the last outline sent, and the close
// comes after every save sent before it.
TEST_P(BookQueue, StructureChangesAndTheCloseAfterThemLandInTheOrderSent) {
  Host host;
  const std::string path = host.dir.file("harbour.quirel");
  Json outline = host.open(path);
  std::vector<Request> requests;
  auto& paragraphs = outline["chapters"][0]["scenes"][0]["paragraphs"];
  for (int i = 1; i <= 20; ++i) {
    paragraphs.push_back({{"id", "added-" + std::to_string(i)}, {"text", "Line " + std::to_string(i) + "."}});
    outline["chapters"][0]["title"] = "Chapter " + std::to_string(i);
    requests.push_back({"save_structure", {{"book", outline}}});
  }
  for (int i = 1; i <= 20; ++i) {
    requests.push_back(
        {"save_text", {{"paragraphId", "added-" + std::to_string(i)}, {"text", "Last."}, {"marks", nullptr}}});
  }
  requests.push_back({"book_close", Json::object()});
  requests.push_back({"save_text", {{"paragraphId", "added-1"}, {"text", "After the close."}, {"marks", nullptr}}});
  auto answers = host.send_all(requests, held() ? path : "");
  expect_in_order(requests, answers, {static_cast<int>(requests.size())});
  EXPECT_EQ(answers.back()["error"], "No book open.");
  EXPECT_EQ(rows_of(path, "SELECT title FROM chapters"), (Rows{{"Chapter 20"}}));
  EXPECT_EQ(rows_of(path, "SELECT count(*), min(text), max(text) FROM paragraphs WHERE id LIKE 'added-%'"),
            (Rows{{"20", "Last.", "Last."}}));
}

// Two books in two windows, and a third opened in the first window after
// its first book is closed: each save lands in the book it was sent for.
TEST_P(BookQueue, EachSaveLandsInTheBookItWasSentFor) {
  Host host;
  const std::string a = host.dir.file("a.quirel"), b = host.dir.file("b.quirel"), c = host.dir.file("c.quirel");
  Json outline_a = host.open(a);
  Json outline_b = host.open(b, "book-1");
  // Made now, opened in the batch; its own paragraph never named before.
  Json outline_c = host.open(c, "maker");
  ASSERT_TRUE(host.child.call(host.next_id++, "book_close", Json::object(), "maker"));
  const std::string pa = first_paragraph(outline_a)["id"], pb = first_paragraph(outline_b)["id"];
  const std::string pc = first_paragraph(outline_c)["id"];
  std::vector<Request> requests;
  for (int i = 1; i <= 16; ++i) {
    first_paragraph(outline_a)["text"] = "A " + std::to_string(i);
    requests.push_back({"save_structure", {{"book", outline_a}}});
    requests.push_back(
        {"save_text", {{"paragraphId", pb}, {"text", "B " + std::to_string(i)}, {"marks", nullptr}}, "book-1"});
  }
  requests.push_back({"book_close", Json::object()});
  requests.push_back({"book_open", {{"path", c}}});
  requests.push_back({"save_text", {{"paragraphId", pc}, {"text", "C's own."}, {"marks", nullptr}}});
  // A book that never opens leaves the window's earlier one in place, for
  // the calls sent after it too.
  requests.push_back({"book_open", {{"path", host.dir.file("missing.quirel")}}, "book-1"});
  requests.push_back({"save_text", {{"paragraphId", pb}, {"text", "B kept."}, {"marks", nullptr}}, "book-1"});
  auto answers = host.send_all(requests, held() ? a : "");
  const int last = static_cast<int>(requests.size());
  expect_in_order(requests, answers, {last - 1});
  EXPECT_EQ(text_of(a, pa), "A 16");
  EXPECT_EQ(text_of(b, pb), "B kept.");
  EXPECT_EQ(rows_of(c, "SELECT id, text FROM paragraphs"), (Rows{{pc, "C's own."}}));
  // Told the open failed (a missing file, or a book another window has), the
  // window goes on with the book it kept.
  for (const std::string& refused : {host.dir.file("missing.quirel"), c}) {
    auto open = host.child.call(host.next_id++, "book_open", {{"path", refused}}, "book-1");
    ASSERT_TRUE(open && open->contains("error")) << (open ? open->dump() : "no answer");
    auto save = host.child.call(host.next_id++, "save_text",
                                {{"paragraphId", pb}, {"text", "B kept."}, {"marks", nullptr}}, "book-1");
    EXPECT_TRUE(save && save->contains("ok")) << (save ? save->dump() : "no answer");
    EXPECT_EQ(text_of(b, pb), "B kept.");
    auto path = host.child.call(host.next_id++, "book_path", Json::object(), "book-1");
    EXPECT_EQ((*path)["ok"], b);
  }
}

// The end of input: the program finishes every call sent before it ends.
TEST_P(BookQueue, TheEndOfInputFinishesEveryCallSentBeforeIt) {
  Host host;
  const std::string path = host.dir.file("harbour.quirel");
  Json outline = host.open(path);
  const std::string p = first_paragraph(outline)["id"];
  std::vector<Request> requests;
  for (int i = 1; i <= 30; ++i) {
    requests.push_back({"save_text", {{"paragraphId", p}, {"text", "Words " + std::to_string(i)}, {"marks", nullptr}}});
    Json entry = {{"seq", i}, {"at", "t"}, {"kind", "paragraph.version"}, {"id", p}, {"text", std::to_string(i)}};
    requests.push_back({"append_entries", {{"entries", Json::array({entry})}}});
  }
  auto answers = host.send_all(requests, held() ? path : "", true);
  expect_in_order(requests, answers);
  EXPECT_EQ(text_of(path, p), "Words 30");
  EXPECT_EQ(rows_of(path, "SELECT count(*), max(seq) FROM log"), (Rows{{"30", "30"}}));
}

// Copies and the questions of which book the window has run where they were
// sent: a reading copy read back, one name written over four times, a copy
// opened, a name copied to twice, the book's path after an open and a close.
TEST_P(BookQueue, CopiesAndTheQuestionsAfterThemRunInTheOrderSent) {
  Host host;
  const std::string path = host.dir.file("harbour.quirel");
  Json outline = host.open(path);
  const std::string proof = host.dir.file("read.proof"), copy = host.dir.file("copy.quirel");
  const std::string twice = host.dir.file("twice.quirel");
  std::vector<Request> requests;
  auto save = [&](const std::string& words) {
    first_paragraph(outline)["text"] = words;
    requests.push_back({"save_structure", {{"book", outline}}});
  };
  auto reading_copy = [&](const std::string& words) {
    first_paragraph(outline)["text"] = words;
    requests.push_back({"save_proof",
                        {{"to", proof}, {"book", outline}, {"reader", "Ann"}, {"draft", "One"}, {"byline", ""}, {"atSeq", 0}}});
  };
  for (int i = 1; i <= 4; ++i) reading_copy("Read " + std::to_string(i));
  requests.push_back({"copy_read", {{"path", proof}}});
  const std::size_t read_back = requests.size();
  save("Copied once.");
  requests.push_back({"copy_book", {{"to", twice}}});
  save("Copied twice.");
  requests.push_back({"copy_book", {{"to", twice}}});
  requests.push_back({"copy_book", {{"to", copy}}});
  requests.push_back({"book_close", Json::object()});
  requests.push_back({"book_path", Json::object()});
  const std::size_t closed = requests.size();
  requests.push_back({"book_open", {{"path", copy}}});
  requests.push_back({"book_path", Json::object()});
  const std::size_t opened = requests.size();
  auto answers = host.send_all(requests, held() ? path : "");
  expect_in_order(requests, answers);
  std::map<std::size_t, Json> by_id;
  for (const Json& answer : answers) by_id[answer["id"].get<std::size_t>()] = answer;
  // The copy read back is the last one written.
  EXPECT_EQ(first_paragraph(by_id[read_back]["ok"]["book"])["text"], "Read 4") << by_id[read_back];
  EXPECT_EQ(rows_of(twice, "SELECT text FROM paragraphs"), (Rows{{"Copied twice."}}));
  EXPECT_EQ(by_id[closed]["ok"], nullptr);
  EXPECT_EQ(by_id[opened]["ok"], copy);
}

// While saves wait on another program's lock, in more windows than the
// machine has threads, the host goes on answering: `about`, spelling and
// another window's book at once, and each waiting book's own question once
// the save before it is done, with what that save wrote.
TEST(BookQueueWaits, QuestionsAreAnsweredWhileSavesWaitOnALock) {
  Host host;
  const int held = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) + 1;
  std::vector<std::unique_ptr<OtherProgram>> others;
  std::vector<Json> entries;
  int id = 1;
  for (int w = 0; w < held; ++w) {
    const std::string window = w == 0 ? "main" : "held-" + std::to_string(w);
    const std::string path = host.dir.file(window + ".quirel");
    Json outline = host.open(path, window);
    others.push_back(std::make_unique<OtherProgram>(path));
    entries.push_back({{"seq", 1}, {"at", "t"}, {"kind", "paragraph.version"},
                       {"id", first_paragraph(outline)["id"]}, {"text", "Waited."}});
    host.child.send({{"id", id++}, {"window", window}, {"command", "append_entries"},
                     {"args", {{"entries", Json::array({entries.back()})}}}});
  }
  host.open(host.dir.file("free.quirel"), "free");
  host.child.send({{"id", 100}, {"command", "log_versions"}, {"args", {{"ids", Json::array({entries[0]["id"]})}}}});
  host.child.send({{"id", 101}, {"command", "about"}});
  host.child.send({{"id", 102}, {"command", "spell_check"}, {"args", {{"batch", Json::array({{{"id", "p"}, {"text", "Tide"}}})}}}});
  host.child.send({{"id", 103}, {"window", "free"}, {"command", "log_counts"}});
  std::map<int, Json> answered;
  auto read_until = [&](std::size_t n) {
    while (answered.size() < n) {
      auto line = host.child.next_line();
      ASSERT_TRUE(line);
      if (line->contains("id")) answered[(*line)["id"]] = *line;
    }
  };
  read_until(3);
  for (int asked : {101, 102, 103}) EXPECT_EQ(answered.count(asked), 1u) << asked << " waited on a held book";
  for (auto& other : others) other->let_go();
  read_until(held + 4);
  for (int w = 1; w <= held; ++w) EXPECT_TRUE(answered[w].contains("ok")) << answered[w];
  EXPECT_EQ(answered[100]["ok"], Json::array({entries[0]})) << answered[100];
}

// A window destroyed right after the saves sent for its book lets the book
// go only once they are in it, as a close does.
TEST(BookQueueWaits, AWindowDestroyedAfterItsSavesLetsItsBookGoAfterThem) {
  Host host;
  const std::string path = host.dir.file("harbour.quirel");
  Json outline = host.open(path, "book-1");
  const std::string p = first_paragraph(outline)["id"];
  for (int i = 1; i <= 20; ++i) {
    host.child.send({{"id", i},
                     {"window", "book-1"},
                     {"command", "save_text"},
                     {"args", {{"paragraphId", p}, {"text", "Words " + std::to_string(i)}, {"marks", nullptr}}}});
  }
  host.child.send({{"window", "book-1"}, {"destroyed", true}});
  std::map<int, Json> answered;
  while (answered.size() < 20) {
    auto line = host.child.next_line();
    ASSERT_TRUE(line);
    if (line->contains("id")) answered[(*line)["id"]] = *line;
  }
  for (const auto& [id, answer] : answered) EXPECT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(text_of(path, p), "Words 20");
  // Then the book is let go: the end of input finds nothing left to wait for.
  EXPECT_EQ(host.child.finish(), 0);
}

// Another window opening the book of a window destroyed a moment before, with
// or without its saves still queued, opens it once they are in it.
TEST(BookQueueWaits, TheBookOfAWindowJustDestroyedOpensInAnother) {
  for (int saves : {0, 20}) {
    SCOPED_TRACE(std::to_string(saves) + " saves queued");
    Host host;
    const std::string path = host.dir.file("harbour.quirel");
    Json outline = host.open(path, "book-1");
    const std::string p = first_paragraph(outline)["id"];
    for (int i = 1; i <= saves; ++i) {
      host.child.send({{"id", i},
                       {"window", "book-1"},
                       {"command", "save_text"},
                       {"args", {{"paragraphId", p}, {"text", "Words " + std::to_string(i)}, {"marks", nullptr}}}});
    }
    host.child.send({{"window", "book-1"}, {"destroyed", true}});
    host.child.send({{"id", 100}, {"window", "book-2"}, {"command", "book_open"}, {"args", {{"path", path}}}});
    std::map<int, Json> answered;
    while (!answered.count(100)) {
      auto line = host.child.next_line();
      ASSERT_TRUE(line);
      if (line->contains("id")) answered[(*line)["id"]] = *line;
    }
    ASSERT_TRUE(answered[100].contains("ok")) << answered[100];
    EXPECT_EQ(first_paragraph(answered[100]["ok"]["book"])["text"], saves ? "Words 20" : "");
    EXPECT_EQ(answered.size(), static_cast<std::size_t>(saves + 1));
  }
}

// What one window's calls come to is the same whether each is sent only once
// the one before it is answered or all are sent at once, with another
// program holding the book while they arrive: each answer, and what a call
// sent afterwards finds. Answers are read down to their error text, or to
// their value where it is a path or nothing (an outline's ids are new in
// every book made), with the host's own folder written "…".
struct OneOrder {
  // Makes the books and windows, and answers the calls to send.
  std::function<std::vector<Request>(Host&)> setup;
  // The calls sent one at a time afterwards, in both hosts.
  std::function<std::vector<Request>(Host&)> after = [](Host&) { return std::vector<Request>{}; };
  // The file another program holds while the calls arrive.
  std::string held;
};

std::string said(const Host& host, const Json& answer) {
  std::string text;
  if (answer.contains("error")) {
    text = "error: " + answer["error"].get<std::string>();
  } else {
    const Json& value = answer["ok"];
    text = value.is_string() || value.is_null() ? "ok " + value.dump() : "ok";
  }
  const std::string dir = host.dir.file("");
  for (std::size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "…/");
  return text;
}

std::vector<std::string> one_at_a_time(Host& host, const std::vector<Request>& requests) {
  std::vector<std::string> answers;
  for (const Request& r : requests) {
    auto answer = host.child.call(host.next_id++, r.command, r.args, r.window);
    answers.push_back(answer ? said(host, *answer) : "no answer");
  }
  return answers;
}

// Answers both ways, the calls sent at once first, then those sent after.
std::pair<std::vector<std::string>, std::vector<std::string>> both_ways(const OneOrder& order) {
  Host at_once, singly;
  auto requests = order.setup(at_once);
  auto answers = at_once.send_all(requests, order.held.empty() ? "" : at_once.dir.file(order.held));
  std::vector<std::string> burst(requests.size());
  for (const Json& answer : answers) burst.at(answer["id"].get<std::size_t>() - 1) = said(at_once, answer);
  for (const std::string& answer : one_at_a_time(at_once, order.after(at_once))) burst.push_back(answer);
  auto single = one_at_a_time(singly, order.setup(singly));
  for (const std::string& answer : one_at_a_time(singly, order.after(singly))) single.push_back(answer);
  return {burst, single};
}

Request save_words(const std::string& paragraph, const std::string& words, const std::string& window = "main") {
  return {"save_text", {{"paragraphId", paragraph}, {"text", words}, {"marks", nullptr}}, window};
}

// A create sent after a close is made after it: the new book stays the
// window's, and another window asking for it is sent to this one.
TEST(OneOrder, ACreateAfterACloseKeepsItsBookForTheWindow) {
  OneOrder order;
  order.held = "a.quirel";
  order.setup = [](Host& host) {
    Json outline = host.open(host.dir.file("a.quirel"));
    return std::vector<Request>{save_words(first_paragraph(outline)["id"], "Before the close."),
                                {"book_close", Json::object()},
                                {"book_create", {{"path", host.dir.file("c.quirel")}, {"title", "C"}}},
                                {"book_last", Json::object()}};
  };
  order.after = [](Host& host) {
    return std::vector<Request>{{"book_open", {{"path", host.dir.file("c.quirel")}}, "other"}};
  };
  auto [burst, single] = both_ways(order);
  EXPECT_EQ(single, (std::vector<std::string>{"ok null", "ok null", "ok null", "ok \"…/c.quirel\"",
                                              "error: Book is already open in another window."}));
  EXPECT_EQ(burst, single);
}

// An open refused (a missing file, a book another window has, a file that
// is no book) leaves the window its book for every call sent after it.
TEST(OneOrder, ARefusedOpenLeavesTheWindowItsBookForTheCallsAfterIt) {
  struct Kind {
    std::string name;
    std::function<std::string(Host&)> make;
  };
  const std::vector<Kind> kinds = {
      {"missing", [](Host& host) { return host.dir.file("missing.quirel"); }},
      {"another window's",
       [](Host& host) {
         host.open(host.dir.file("theirs.quirel"), "other");
         return host.dir.file("theirs.quirel");
       }},
      {"no book", [](Host& host) {
         const std::string path = host.dir.file("words.quirel");
         std::ofstream(path) << "Plain words, no book.";
         return path;
       }}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    OneOrder order;
    order.held = "a.quirel";
    order.setup = [&](Host& host) {
      Json outline = host.open(host.dir.file("a.quirel"));
      const std::string p = first_paragraph(outline)["id"];
      return std::vector<Request>{{"book_open", {{"path", kind.make(host)}}},
                                  save_words(p, "Kept one."),
                                  {"log_counts", Json::object()},
                                  {"book_path", Json::object()},
                                  save_words(p, "Kept two.")};
    };
    auto [burst, single] = both_ways(order);
    ASSERT_EQ(single.size(), 5u);
    EXPECT_EQ(single[0].rfind("error: ", 0), 0u) << single[0];
    EXPECT_EQ((std::vector<std::string>(single.begin() + 1, single.end())),
              (std::vector<std::string>{"ok null", "ok", "ok \"…/a.quirel\"", "ok null"}));
    EXPECT_EQ(burst, single);
  }
}

// Two windows, each opening the other's book and then gone, both books held
// by another program a moment: no window waits on the other, each book is
// let go in its turn, and a third window then opens one.
TEST(OneOrder, TwoWindowsGoneTogetherLetTheirBooksGoInTheirTurn) {
  Host host;
  const std::string x = host.dir.file("x.quirel"), y = host.dir.file("y.quirel");
  Json outline_x = host.open(x, "main"), outline_y = host.open(y, "w2");
  const std::string px = first_paragraph(outline_x)["id"], py = first_paragraph(outline_y)["id"];
  auto other_x = std::make_unique<OtherProgram>(x);
  auto other_y = std::make_unique<OtherProgram>(y);
  const auto started = std::chrono::steady_clock::now();
  const std::vector<Json> burst = {
      {{"id", 1}, {"window", "main"}, {"command", "save_text"},
       {"args", {{"paragraphId", px}, {"text", "X saved."}, {"marks", nullptr}}}},
      {{"id", 2}, {"window", "main"}, {"command", "book_open"}, {"args", {{"path", y}}}},
      {{"id", 3}, {"window", "w2"}, {"command", "save_text"},
       {"args", {{"paragraphId", py}, {"text", "Y saved."}, {"marks", nullptr}}}},
      {{"id", 4}, {"window", "w2"}, {"command", "book_open"}, {"args", {{"path", x}}}},
      {{"window", "main"}, {"destroyed", true}},
      {{"window", "w2"}, {"destroyed", true}},
      {{"id", 5}, {"window", "third"}, {"command", "book_open"}, {"args", {{"path", x}}}},
  };
  for (const Json& line : burst) ASSERT_TRUE(host.child.send(line));
  // Once the host has read every line above, the other program lets go.
  ASSERT_TRUE(host.child.call(6, "about", Json::object(), "fourth"));
  other_x.reset();
  other_y.reset();
  auto ended = std::async(std::launch::async, [&] { return host.child.finish(); });
  std::map<int, std::string> answered;
  while (auto line = host.child.next_line()) {
    if (line->contains("id")) answered[(*line)["id"]] = said(host, *line);
  }
  EXPECT_EQ(ended.get(), 0);
  // Each window's open is refused while the other window still holds the
  // book, and opens it once that window, gone, has let it go: never both.
  const std::string refused = "error: Book is already open in another window.";
  for (int open : {2, 4}) EXPECT_TRUE(answered[open] == "ok" || answered[open] == refused) << answered[open];
  EXPECT_FALSE(answered[2] == "ok" && answered[4] == "ok");
  EXPECT_EQ(answered[1], "ok null");
  EXPECT_EQ(answered[3], "ok null");
  EXPECT_EQ(answered[5], "ok");
  EXPECT_EQ(text_of(x, px), "X saved.");
  EXPECT_EQ(text_of(y, py), "Y saved.");
  // Far less than the minute an open waits at most for a window to let go.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

std::size_t threads_of(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

// Reads of a world file another program holds wait without a thread each,
// and the book's saves sent among them are answered meanwhile.
TEST(BookQueueWaits, WorldReadsWaitingOnTheWorldFileHoldNoThreadEach) {
  Host host;
  const std::string world = host.dir.file("Erde.sagery");
  testing::build_file(world, testing::world_tables() +
                                 "INSERT INTO meta VALUES ('format', 'sagery-world'), ('world_id', 'W1'), "
                                 "('name', 'Erde');");
  Json outline = host.open(host.dir.file("a.quirel"));
  const std::string p = first_paragraph(outline)["id"];
  auto connected = host.child.call(host.next_id++, "world_connect", {{"path", world}});
  ASSERT_TRUE(connected && connected->contains("ok")) << (connected ? connected->dump() : "no answer");
  ASSERT_TRUE(host.child.call(host.next_id++, "world_read", Json::object()));
  const std::size_t before = threads_of(host.child.pid());
  auto other = std::make_unique<OtherProgram>(world);
  std::set<int> saves, reads;
  for (int id = 1; id <= 300; ++id) {
    if (id % 30 == 0) {
      saves.insert(id);
      ASSERT_TRUE(host.child.send({{"id", id}, {"command", "save_text"},
                                   {"args", {{"paragraphId", p}, {"text", "Save " + std::to_string(id)}, {"marks", nullptr}}}}));
    } else {
      reads.insert(id);
      ASSERT_TRUE(host.child.send({{"id", id}, {"command", "world_read"}, {"args", Json::object()}}));
    }
  }
  std::size_t most = threads_of(host.child.pid());
  std::map<int, Json> answered;
  auto read_one = [&] {
    auto line = host.child.next_line();
    EXPECT_TRUE(line);
    if (!line) return false;
    if (line->contains("id")) answered[(*line)["id"]] = *line;
    most = std::max(most, threads_of(host.child.pid()));
    return true;
  };
  // The saves do not wait for the world file.
  auto saved = [&] {
    return std::all_of(saves.begin(), saves.end(), [&](int id) { return answered.count(id); });
  };
  while (!saved() && read_one()) {
  }
  other.reset();
  while (answered.size() < 300 && read_one()) {
  }
  for (int id : saves) EXPECT_TRUE(answered[id].contains("ok")) << answered[id];
  for (int id : reads) EXPECT_TRUE(answered[id].contains("ok")) << answered[id];
  EXPECT_EQ(text_of(host.dir.file("a.quirel"), p), "Save 300");
  // The window's worker and the one reading beside it, at most.
  EXPECT_LE(most, before + 2);
}

// Killed at random moments while saves sent without waiting are carried out:
// the file never holds older words than a save already answered, and its
// history never lacks an entry sent before one it holds.
TEST(BookQueueKill, EveryAnsweredSaveAndTheHistorysOrderSurviveAKill) {
  const char* given = std::getenv("QUIREL_CRASH_ROUNDS");
  const int rounds = given && *given ? std::atoi(given) : 6;
  std::mt19937 rng(std::random_device{}());
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Host host;
    const std::string path = host.dir.file("harbour.quirel");
    Json outline = host.open(path);
    const std::string p = first_paragraph(outline)["id"];
    constexpr int kVersions = 80;
    for (int i = 1; i <= kVersions; ++i) {
      Json entry = {{"seq", i}, {"at", "t"}, {"kind", "paragraph.version"}, {"id", p}, {"text", std::to_string(i)}};
      host.child.send({{"id", 2 * i - 1},
                       {"command", "save_text"},
                       {"args", {{"paragraphId", p}, {"text", std::to_string(i)}, {"marks", nullptr}}}});
      host.child.send({{"id", 2 * i}, {"command", "append_entries"}, {"args", {{"entries", Json::array({entry})}}}});
    }
    std::atomic<bool> done{false};
    const int delay_ms = std::uniform_int_distribution<int>(1, 120)(rng);
    std::thread killer([&, pid = host.child.pid()] {
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
      while (!done && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      ::kill(pid, SIGKILL);
    });
    int saved = 0, appended = 0;
    for (int answers = 0; answers < 2 * kVersions;) {
      auto line = host.child.next_line();
      if (!line) break;
      if (!line->contains("id") || !(*line)["id"].is_number()) continue;
      const int id = (*line)["id"];
      if (id > 2 * kVersions) continue;
      ++answers;
      ASSERT_TRUE(line->contains("ok")) << line->dump();
      (id % 2 ? saved : appended) = std::max(id % 2 ? saved : appended, (id + 1) / 2);
    }
    done = true;
    killer.join();
    host.child.kill();

    // The paragraph starts empty: no version saved yet.
    const std::string text = text_of(path, p);
    const int words = text.empty() ? 0 : std::stoi(text);
    const auto seqs = rows_of(path, "SELECT count(*), coalesce(max(seq), 0) FROM log").at(0);
    const int entries = std::stoi(seqs.at(0)), last = std::stoi(seqs.at(1));
    EXPECT_GE(words, saved) << "older words than a save answered";
    EXPECT_GE(last, appended) << "an answered entry lost";
    EXPECT_EQ(entries, last) << "an entry missing before one the file holds";
    // Each version's words were sent before its entry, and after the one
    // before's entry.
    EXPECT_GE(words, last);
    EXPECT_LE(words, last + 1);
  }
}

}  // namespace
}  // namespace quirel
