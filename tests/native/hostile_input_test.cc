// Hostile and unlucky input: JSON nested without end, pipes where files
// belong, NULs in paths, files too large; none may crash, hang or lose data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/files.h"
#include "base/json_text.h"
#include "support/db_fixture.h"
#include "support/harness.h"
#include "support/headless.h"

namespace quirel {
namespace {

using testing::Harness;
using testing::TempDir;

std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonNesting, OneLimitForEveryReader) {
  EXPECT_TRUE(parse_json(nested(kJsonNestingLimit)));
  auto deep = parse_json(nested(kJsonNestingLimit + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded");

  EXPECT_FALSE(parse_json_or_discarded(nested(kJsonNestingLimit)).is_discarded());
  EXPECT_TRUE(parse_json_or_discarded(nested(kJsonNestingLimit + 1)).is_discarded());
  EXPECT_TRUE(parse_ordered_json_or_discarded(nested(200000)).is_discarded());

  // The limited parse keeps the rest and names the way down to the first
  // value too deep: the argument a request is refused for.
  auto limited = parse_json_limited(R"({"id":1,"args":{"keep":2,"book":)" + nested(300000) + "}}");
  ASSERT_TRUE(limited.value.is_object());
  EXPECT_EQ(limited.value["args"]["keep"], 2);
  ASSERT_TRUE(limited.too_deep);
  ASSERT_GE(limited.too_deep->size(), 2u);
  EXPECT_EQ((*limited.too_deep)[0], "args");
  EXPECT_EQ((*limited.too_deep)[1], "book");
  EXPECT_FALSE(parse_json_limited(R"({"a":[[1]]})").too_deep);
}

testing::Outcome route_body(Harness& h, const std::string& name, const std::string& body) {
  Call call;
  call.name = name;
  read_call_args(call, body);
  testing::Outcome out;
  call.reply = Reply([&out](Answer a) {
    out.ok = a.ok;
    out.value = std::move(a.value);
    out.error = std::move(a.error);
  });
  out.handled = route(h.ctx, std::move(call));
  return out;
}

TEST(HostileInput, ADeepArgumentIsTheBridgesRefusalThroughTheRouter) {
  Harness h;
  auto deep = route_body(h, "save_structure", R"({"book":)" + nested(200000) + "}");
  EXPECT_EQ(deep.error, "invalid args `book` for command `save_structure`: recursion limit exceeded");
  // Within the limit the argument is read as ever (and here found wanting).
  auto shallow = route_body(h, "save_structure", R"({"book":)" + nested(3) + "}");
  EXPECT_EQ(shallow.error,
            "invalid args `book` for command `save_structure`: invalid type: sequence, expected struct Book");
  EXPECT_FALSE(route_body(h, "no_such", R"({"book":)" + nested(200000) + "}").handled);
}

TEST(HostileInput, ADeepStoredValueReadsAsItsBadValue) {
  Harness h;
  TempDir dir;
  std::string path = dir.file("deep.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "Deep"}}).ok);
  {
    auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db);
    auto st = db->prepare("UPDATE paragraphs SET marks = ?1");
    ASSERT_TRUE(st);
    st->bind(1, nested(200000, R"({"type":"em"})"));
    ASSERT_TRUE(st->step());
  }
  auto opened = h.call("book_open", {{"path", path}});
  ASSERT_TRUE(opened.ok) << opened.error;
  const auto& paragraph = opened.value["book"]["chapters"][0]["scenes"][0]["paragraphs"][0];
  EXPECT_FALSE(paragraph.contains("marks")) << paragraph.dump();
}

TEST(HostileInput, ADeepRequestThroughTheHeadlessHost) {
  auto run = testing::run_headless({
      R"({"id": 1, "command": "save_structure", "args": {"book": )" + nested(200000) + "}}",
      R"({"id": 2, "command": "about"})",
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.answer(1)["error"], "invalid args `book` for command `save_structure`: recursion limit exceeded");
  EXPECT_TRUE(run.answer(2).contains("ok"));
}

TEST(FileRules, ReadsOnlyRegularFilesUpToTheirCap) {
  TempDir dir;
  std::string plain = dir.file("plain.txt");
  std::ofstream(plain) << "0123456789";
  std::string fifo = dir.file("pipe.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string nul = plain + std::string(1, '\0') + ".quirtheme";

  struct Case {
    std::string path;
    std::size_t cap;
    Overlong overlong;
    std::optional<std::string> read;
  } cases[] = {
      {plain, 10, Overlong::refuse, "0123456789"},
      {plain, 9, Overlong::refuse, std::nullopt},
      {plain, 4, Overlong::truncate, "0123"},
      {fifo, 10, Overlong::refuse, std::nullopt},
      {dir.path().string(), 10, Overlong::refuse, std::nullopt},
      {dir.file("missing"), 10, Overlong::refuse, std::nullopt},
      {nul, 10, Overlong::refuse, std::nullopt},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto got = read_regular_file(c.path, c.cap, c.overlong);
    // A pipe with no writer would block a blocking open for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.path;
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.read) << c.path;
  }
  EXPECT_TRUE(has_nul(nul));
  EXPECT_EQ(refuse_nul_path(nul, "Bad path.").error().text(), "Bad path.");
  EXPECT_TRUE(refuse_nul_path(plain, "Bad path."));
}

TEST(FileRules, ReplacingAFileGoesThroughASideFile) {
  TempDir dir;
  std::string target = dir.file("list.txt");
  ASSERT_TRUE(replace_file(target, "first"));
  ASSERT_TRUE(replace_file(target, "second", dir.file("list.txt.writing")));
  EXPECT_EQ(read_regular_file(target, 100).value(), "second");

  // A pipe in the target's place is replaced, never opened; a folder stays.
  std::string fifo = dir.file("pipe.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(replace_file(fifo, "now a file"));
  EXPECT_EQ(read_regular_file(fifo, 100).value(), "now a file");
  std::filesystem::create_directory(dir.file("folder"));
  EXPECT_FALSE(replace_file(dir.file("folder"), "x"));
  EXPECT_FALSE(replace_file(target + std::string(1, '\0') + "x", "x"));

  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "list.txt", "pipe.txt"}));
}

// The classes of hostile input met through the router: each case sets the
// data up, calls one command and says what must come back.
TEST(HostileInput, EachClassOfFaultThroughTheRouter) {
  const std::string nul(1, '\0');
  struct Case {
    std::string name;
    std::function<void(Harness&, TempDir&)> setup;
    std::string command;
    std::function<Json(TempDir&)> args;
    std::optional<std::string> error;  // none: the command succeeds
    std::function<void(Harness&, TempDir&)> after;
  } cases[] = {
      {"a pipe as the recent list", [](Harness& h, TempDir&) {
         ASSERT_EQ(::mkfifo((h.ctx.folders.data + "/recent-books.txt").c_str(), 0600), 0);
         ASSERT_EQ(::mkfifo((h.ctx.folders.data + "/last-book.txt").c_str(), 0600), 0);
       },
       "book_create", [](TempDir& d) { return Json{{"path", d.file("a.quirel")}, {"title", "A"}}; }, std::nullopt,
       [](Harness& h, TempDir& d) { EXPECT_EQ(h.call("book_recent").value[0]["path"], d.file("a.quirel")); }},
      {"a folder as the recent list", [](Harness& h, TempDir&) {
         std::filesystem::create_directory(h.ctx.folders.data + "/recent-books.txt");
       },
       "book_create", [](TempDir& d) { return Json{{"path", d.file("b.quirel")}, {"title", "B"}}; }, std::nullopt,
       [](Harness& h, TempDir& d) {
         EXPECT_TRUE(h.call("book_open", {{"path", d.file("b.quirel")}}).ok);
         EXPECT_TRUE(h.call("book_close").ok);
       }},
      {"a huge recent list", [](Harness& h, TempDir& d) {
         std::ofstream(d.file("c.quirel")) << "";
         std::ofstream list(h.ctx.folders.data + "/recent-books.txt");
         list << d.file("c.quirel") << "\n" << std::string(64 << 20, 'x');
       },
       "book_recent", [](TempDir&) { return Json::object(); }, std::nullopt,
       [](Harness& h, TempDir& d) { EXPECT_EQ(h.call("book_recent").value[0]["path"], d.file("c.quirel")); }},
      {"a pipe as a palette", [](Harness&, TempDir& d) {
         ASSERT_EQ(::mkfifo(d.file("p.quirtheme").c_str(), 0600), 0);
       },
       "theme_file_read", [](TempDir& d) { return Json{{"path", d.file("p.quirtheme")}}; },
       "Could not read that palette.", nullptr},
      {"a pipe replaced by a palette", [](Harness&, TempDir& d) {
         ASSERT_EQ(::mkfifo(d.file("q.quirtheme").c_str(), 0600), 0);
       },
       "theme_file_write", [](TempDir& d) { return Json{{"path", d.file("q.quirtheme")}, {"text", "{}"}}; },
       std::nullopt, [](Harness& h, TempDir& d) {
         EXPECT_EQ(h.call("theme_file_read", {{"path", d.file("q.quirtheme")}}).value, "{}");
       }},
      {"a NUL in a palette path", [](Harness&, TempDir& d) { std::ofstream(d.file("notes.txt")) << "mine"; },
       "theme_file_write", [nul](TempDir& d) { return Json{{"path", d.file("notes.txt") + nul + ".quirtheme"}, {"text", "x"}}; },
       "Palette must be saved as .quirtheme.",
       [](Harness&, TempDir& d) { EXPECT_EQ(read_regular_file(d.file("notes.txt"), 10).value(), "mine"); }},
      {"a NUL in a palette to read", [](Harness&, TempDir& d) { std::ofstream(d.file("notes.txt")) << "mine"; },
       "theme_file_read", [nul](TempDir& d) { return Json{{"path", d.file("notes.txt") + nul + ".quirtheme"}}; },
       "Palette must be saved as .quirtheme.", nullptr},
      {"a NUL in a new book's path", nullptr,
       "book_create", [nul](TempDir& d) { return Json{{"path", d.file("x.txt") + nul + ".quirel"}, {"title", "X"}}; },
       "Book must be saved as .quirel.",
       [](Harness&, TempDir& d) { EXPECT_FALSE(std::filesystem::exists(d.file("x.txt"))); }},
      {"a NUL in a book to open", [](Harness& h, TempDir& d) {
         ASSERT_TRUE(h.call("book_create", {{"path", d.file("y.quirel")}, {"title", "Y"}}).ok);
       },
       "book_open", [nul](TempDir& d) { return Json{{"path", d.file("y.quirel") + nul + "z"}}; },
       "PATH not found.", nullptr},
      {"a line break in a book's path", nullptr,
       "book_create", [](TempDir& d) { return Json{{"path", d.file("two\nlines.quirel")}, {"title", "T"}}; },
       std::nullopt, [](Harness& h, TempDir&) {
         EXPECT_EQ(h.call("book_recent").value.dump(), "[]");
         EXPECT_FALSE(std::filesystem::exists(h.ctx.folders.data + "/last-book.txt"));
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    TempDir d;
    if (c.setup) c.setup(h, d);
    Json args = c.args(d);
    auto out = h.call(c.command, args);
    if (c.error) {
      std::string expected = *c.error;
      if (expected == "PATH not found.") expected = args["path"].get<std::string>() + " not found.";
      EXPECT_EQ(out.error, expected);
    } else {
      EXPECT_TRUE(out.ok) << out.error;
    }
    if (c.after) c.after(h, d);
  }
}

TEST(HostileInput, WithoutARuntimeFolderTheBookLockStaysInAFolderOfTheUsersOwn) {
  TempDir dir;
  std::string book = dir.file("locked.quirel");
  auto run = testing::run_headless(
      {
          R"({"id": 1, "command": "book_create", "args": {"path": )" + Json(book).dump() + R"(, "title": "L"}})",
          R"({"id": 2, "command": "book_open", "args": {"path": )" + Json(book).dump() + "}}",
      },
      {{"XDG_RUNTIME_DIR", ""}, {"XDG_CACHE_HOME", dir.file("cache")}});
  ASSERT_TRUE(run.answer(2).contains("ok")) << run.answer(2);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("cache/quirel-locks").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  bool lock = false;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("cache/quirel-locks"))) {
    lock = lock || e.path().extension() == ".lock";
  }
  EXPECT_TRUE(lock);
}

TEST(HostileInput, AnOutlineHoldingOneIdTwiceIsRefusedWhole) {
  Harness h;
  TempDir dir;
  std::string path = dir.file("twice.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "T"}}).ok);
  // The book was made beside its place and linked in: nothing else is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  auto opened = h.call("book_open", {{"path", path}});
  ASSERT_TRUE(opened.ok);
  Json book = Json::parse(opened.value["book"].dump());
  Json& paragraphs = book["chapters"][0]["scenes"][0]["paragraphs"];
  paragraphs.push_back(paragraphs[0]);
  paragraphs[0]["text"] = "changed";
  std::string id = paragraphs[0]["id"];
  EXPECT_EQ(h.call("save_structure", {{"book", book}}).error, "The outline holds the id " + id + " twice. Nothing written.");
  ASSERT_TRUE(h.call("book_close").ok);
  auto reopened = h.call("book_open", {{"path", path}});
  ASSERT_TRUE(reopened.ok) << reopened.error;
  EXPECT_EQ(reopened.value["book"]["chapters"][0]["scenes"][0]["paragraphs"].size(), 1u);
  EXPECT_EQ(reopened.value["book"]["chapters"][0]["scenes"][0]["paragraphs"][0]["text"], "");
}

TEST(HostileInput, HistoryEntriesWithFieldsOfTheWrongType) {
  Harness h;
  TempDir dir;
  std::string path = dir.file("typed.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "T"}}).ok);
  ASSERT_TRUE(h.call("book_open", {{"path", path}}).ok);
  auto entry = [](int seq, const char* kind, Json fields) {
    Json e = {{"seq", seq}, {"at", "2024-01-01T00:00:00.000Z"}, {"kind", kind}};
    e.update(fields);
    return e;
  };
  struct Case {
    Json wrong;
    std::string field;
  } cases[] = {
      {entry(2, "draft.made", {{"name", 7}}), "name"},
      {entry(2, "draft.renamed", {{"draft", "1"}, {"name", "B"}}), "draft"},
      {entry(2, "draft.removed", {{"draft", 1.5}}), "draft"},
      {entry(2, "version.starred", {{"version", "3"}}), "version"},
      {entry(2, "paragraph.version", {{"id", "p"}, {"text", 12}}), "text"},
  };
  for (const auto& c : cases) {
    // The whole batch is refused: the good entry before it is not written.
    Json batch = {entry(1, "draft.made", {{"name", "Fine"}}), c.wrong};
    EXPECT_EQ(h.call("append_entries", {{"entries", batch}}).error,
              "History entry 2 has a field `" + c.field + "` of the wrong type. Nothing written.")
        << c.wrong;
  }
  // What older books already hold is passed over as damaged.
  ASSERT_TRUE(h.call("book_close").ok);
  {
    auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db);
    int seq = 1;
    for (const auto& c : cases) {
      auto st = db->prepare("INSERT INTO log (seq, at, kind, entry) VALUES (?1, 't', ?2, ?3)");
      ASSERT_TRUE(st);
      st->bind(1, seq++).bind(2, c.wrong["kind"].get<std::string>()).bind(3, c.wrong.dump());
      ASSERT_TRUE(st->run());
    }
  }
  auto opened = h.call("book_open", {{"path", path}});
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.value["log"]["drafts"].dump(), "[]");
  EXPECT_EQ(opened.value["log"]["starred"].dump(), "[]");
}

TEST(HostileInput, AHardLinkToABookGetsNoPastItsLock) {
  Harness first, second;
  TempDir dir;
  std::string path = dir.file("linked.quirel");
  std::string other = dir.file("other-name.quirel");
  ASSERT_TRUE(first.call("book_create", {{"path", path}, {"title", "L"}}).ok);
  ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
  ASSERT_TRUE(first.call("book_open", {{"path", path}}).ok);
  EXPECT_EQ(second.call("book_open", {{"path", other}}).error,
            "Book is open in Threshel or another copy of Quirel. Close it there and try again.");
  ASSERT_TRUE(first.call("book_close").ok);
  EXPECT_TRUE(second.call("book_open", {{"path", other}}).ok);
}

}  // namespace
}  // namespace quirel
