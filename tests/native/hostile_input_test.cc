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
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "base/files.h"
#include "base/json_text.h"
#include "support/db_fixture.h"
#include "support/harness.h"
#include "support/headless.h"
#include "support/headless_child.h"
#include "support/scoped_env.h"

namespace quirel {
namespace {

using testing::Harness;
using testing::TempDir;

// Builds balanced JSON: nested(2) gives [[1]]. As the brackets match, a reader can refuse the text
// for its depth but not for its syntax. An inner object adds a level of its own below the arrays.
std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonNesting, OneLimitForEveryReader) {
  // The limit is checked from both sides: exactly kJsonNestingLimit arrays still parse, and one
  // more fails. Moving the check by one level in either direction breaks one of these lines.
  EXPECT_TRUE(parse_json(nested(kJsonNestingLimit)));
  auto deep = parse_json(nested(kJsonNestingLimit + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded");

  // The discarding readers have no error to return, so refusal shows as a discarded value. They
  // must switch at the same depth as parse_json.
  EXPECT_FALSE(parse_json_or_discarded(nested(kJsonNestingLimit)).is_discarded());
  EXPECT_TRUE(parse_json_or_discarded(nested(kJsonNestingLimit + 1)).is_discarded());
  // A reader that recursed once per level with no limit would risk running out of stack on this
  // text.
  EXPECT_TRUE(parse_ordered_json_or_discarded(nested(200000)).is_discarded());

  // The limited parse keeps the rest and names the way down to the first
  // value too deep: the argument a request is refused for.
  auto limited = parse_json_limited(R"({"id":1,"args":{"keep":2,"book":)" + nested(300000) + "}}");
  // The later lines index into the value, so the test stops here if the parse gave something other
  // than an object.
  ASSERT_TRUE(limited.value.is_object());
  EXPECT_EQ(limited.value["args"]["keep"], 2);
  ASSERT_TRUE(limited.too_deep);
  // Two names are required because two are read below. The path may hold more, and the test leaves
  // that open.
  ASSERT_GE(limited.too_deep->size(), 2u);
  EXPECT_EQ((*limited.too_deep)[0], "args");
  EXPECT_EQ((*limited.too_deep)[1], "book");
  // For text within the limit too_deep stays empty, so its presence alone tells a caller that
  // something was cut.
  EXPECT_FALSE(parse_json_limited(R"({"a":[[1]]})").too_deep);
}

TEST(JsonText, ANulAfterTheValueIsNoJson) {
  using namespace std::string_literals;
  // The s suffix is needed. Built from a plain literal, the string would end at its first NUL, and
  // the first text would be the valid [1,2,3].
  for (const std::string& text : {"[1,2,3]\0 any text"s, "{\"a\":1}\0"s, "1\n\0{"s}) {
    EXPECT_TRUE(parse_json_or_discarded(text).is_discarded()) << text;
    EXPECT_TRUE(parse_ordered_json_or_discarded(text).is_discarded()) << text;
    EXPECT_TRUE(parse_json_limited(text).value.is_discarded()) << text;
    EXPECT_FALSE(parse_json(text)) << text;
  }
  auto cut = parse_json("{\"a\":1}\n\0x"s);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), "trailing characters at line 2 column 1");
}

TEST(JsonText, AnEscapeOfHalfASurrogatePairAloneReadsAsTheReplacementMark) {
  using Keys = std::set<std::vector<std::string>>;
  // These bytes are the UTF-8 form of U+FFFD, the replacement character.
  const std::string mark = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    Json value;
    Keys keys;
  } cases[] = {
      {R"({"t":"a\ud83db"})", {{"t", "a" + mark + "b"}}, {{"t"}}},
      {R"({"t":"\uDC4B"})", {{"t", mark}}, {{"t"}}},
      {R"({"t":"\ud83d\ud83c\udffd"})", {{"t", mark + "\xF0\x9F\x8F\xBD"}}, {{"t"}}},
      {R"({"t":"\ud83d\u0041\ud83d"})", {{"t", mark + "A" + mark}}, {{"t"}}},
      // Whole pairs, and a backslash written as an escape, are read as ever.
      {R"({"t":"\ud83d\udc4b \\ud83d \\\ud83d\udc4b"})", {{"t", "\xF0\x9F\x91\x8B \\ud83d \\\xF0\x9F\x91\x8B"}}, {}},
      // Only the two outermost keys name the place, read as the reader reads them.
      {R"({"args" : {"p\u0061th" : ["x", {"deep":"\ud83d"}]}, "id": 1})",
       {{"args", {{"path", Json::array({"x", {{"deep", mark}}})}}}, {"id", 1}},
       {{"args", "path"}}},
      {R"([{"a":"\ud83d"}, "\udc00"])", {{{"a", mark}}, mark}, {{"", "a"}, {""}}},
      {R"({"\ud83dk":1})", {{mark + "k", 1}}, {{mark + "k"}}},
  };
  for (const auto& c : cases) {
    auto read = parse_json_limited(c.text);
    EXPECT_EQ(read.value, c.value) << c.text;
    EXPECT_EQ(read.lone_halves, c.keys) << c.text;
  }
  // What was refused stays refused: the rest of the text, and a surrogate
  // written as bytes, which no page sends.
  for (std::string text : {R"({"t":"\ud83d)", R"({"t":"\ud83d",})", "{\"t\":\"\\ud83d\xED\xA0\xBD\"}"}) {
    // The first text ends inside its string, the second has a comma before the closing brace, and
    // the third carries ED A0 BD, which is U+D83D forced into UTF-8 form. Mending lone escapes
    // must not make the reader lenient about these.
    EXPECT_TRUE(parse_json_limited(text).value.is_discarded()) << text;
  }
  // Both kinds of trouble in one text: the half under a is replaced and kept, while too_deep names
  // b. Handling one must not lose the other.
  auto deep = parse_json_limited(R"({"a":"\ud83d","b":)" + nested(300000) + "}");
  ASSERT_TRUE(deep.too_deep);
  EXPECT_EQ(deep.too_deep->front(), "b");
  EXPECT_EQ(deep.value["a"], mark);
}

// Sends a command as request text, so arguments that cannot be built as a Json value first still
// reach read_call_args just as written. It then blocks until the answer arrives, which makes a
// pooled command look like a plain call to the tests.
testing::Outcome route_body(Harness& h, const std::string& name, const std::string& body) {
  // A command on the task pool answers later, from a pool thread.
  std::promise<Answer> answered;
  auto answer = answered.get_future();
  testing::Outcome out;
  {
    Call call;
    call.name = name;
    read_call_args(call, body);
    // The lambda refers to the local promise, so this frame has to stay alive until the reply
    // comes; the get below sees to that. A promise takes one value, so a second reply would throw.
    call.reply = Reply([&answered](Answer a) { answered.set_value(std::move(a)); });
    out.handled = route(h.ctx, std::move(call));
  }
  // The wait is entered only for a command that route took on. For an unknown name there may be no
  // answer to wait for, and get could block for ever.
  if (!out.handled) return out;
  Answer a = answer.get();
  out.ok = a.ok;
  out.value = std::move(a.value);
  out.error = std::move(a.error);
  return out;
}

TEST(HostileInput, ADeepArgumentIsTheBridgesRefusalThroughTheRouter) {
  Harness h;
  // The refusal names the argument book, which comes from the path that the limited parse reports
  // for the value that went too deep.
  auto deep = route_body(h, "save_structure", R"({"book":)" + nested(200000) + "}");
  EXPECT_EQ(deep.error, "invalid args `book` for command `save_structure`: recursion limit exceeded");
  // Within the limit the argument is read as ever (and here found wanting).
  auto shallow = route_body(h, "save_structure", R"({"book":)" + nested(3) + "}");
  EXPECT_EQ(shallow.error,
            "invalid args `book` for command `save_structure`: invalid type: sequence, expected struct Book");
  // An unknown command stays unhandled even with an argument that is too deep: the depth refusal
  // must not hide that there is no such command.
  EXPECT_FALSE(route_body(h, "no_such", R"({"book":)" + nested(200000) + "}").handled);
}

TEST(HostileInput, ADeepStoredValueReadsAsItsBadValue) {
  Harness h;
  TempDir dir;
  std::string path = dir.file("deep.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "Deep"}}).ok);
  {
    // The inner block closes this connection and its statement before book_open runs on the same
    // file.
    auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db);
    // There is no WHERE, so every paragraph gets the deep value. A newly made book already has a
    // paragraph in its first scene, which is the one looked at below.
    auto st = db->prepare("UPDATE paragraphs SET marks = ?1");
    ASSERT_TRUE(st);
    st->bind(1, nested(200000, R"({"type":"em"})"));
    ASSERT_TRUE(st->step());
  }
  // Damaged marks must not make the book unopenable: the open succeeds and the paragraph comes
  // back without the field.
  auto opened = h.call("book_open", {{"path", path}});
  ASSERT_TRUE(opened.ok) << opened.error;
  const auto& paragraph = opened.value["book"]["chapters"][0]["scenes"][0]["paragraphs"][0];
  EXPECT_FALSE(paragraph.contains("marks")) << paragraph.dump();
}

TEST(HostileInput, ADeepRequestThroughTheHeadlessHost) {
  // The second request shows that the host goes on serving after it refused the first. Answers are
  // looked up by id, so the order in which they were written does not matter here.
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
  // As a std::string this ends in .quirtheme, but a system call that takes a C string would stop
  // at the NUL and open plain.txt, which exists and is readable.
  std::string nul = plain + std::string(1, '\0') + ".quirtheme";

  // The file holds ten bytes. A cap of 10 reads it whole, a cap of 9 refuses it, and a cap of 4
  // with truncate gives 0123, so the cap itself is still allowed. An empty read means the call
  // must fail.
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
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1)) << c.path;
    // The result is turned into a plain optional so that success and failure compare against the
    // table in one step; the error text is not checked here.
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.read) << c.path;
  }
  EXPECT_TRUE(has_nul(nul));
  // The message is the caller's own, passed through unchanged, so each command can refuse a NUL in
  // its own words. A path without a NUL gives a true result.
  EXPECT_EQ(refuse_nul_path(nul, "Bad path.").error().text(), "Bad path.");
  EXPECT_TRUE(refuse_nul_path(plain, "Bad path."));
}

TEST(FileRules, ReplacingAFileGoesThroughASideFile) {
  TempDir dir;
  std::string target = dir.file("list.txt");
  ASSERT_TRUE(replace_file(target, "first"));
  // The second write meets an existing file, so this covers replacing as well as creating.
  ASSERT_TRUE(replace_file(target, "second"));
  EXPECT_EQ(read_regular_file(target, 100).value(), "second");

  // A pipe in the target's place is replaced, never opened; a folder stays.
  std::string fifo = dir.file("pipe.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(replace_file(fifo, "now a file"));
  EXPECT_EQ(read_regular_file(fifo, 100).value(), "now a file");
  std::filesystem::create_directory(dir.file("folder"));
  EXPECT_FALSE(replace_file(dir.file("folder"), "x"));
  // Cut at the NUL, this path would be list.txt and the write would land on a good file. The call
  // has to fail instead.
  EXPECT_FALSE(replace_file(target + std::string(1, '\0') + "x", "x"));

  // The listing proves that no side file is left behind, neither by the writes that worked nor by
  // the two that were refused. It is sorted because directory iteration has no fixed order.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "list.txt", "pipe.txt"}));
}

// One call of a hostile case: the argument object as request text (so a
// request too deep to build as a value can be sent), and what must come back:
// an error text, or success and, when given, a look at the value.
struct Step {
  std::string command;
  std::string args = "{}";
  // No value means the step must succeed; a text must match the answer's error exactly.
  std::optional<std::string> error = std::nullopt;
  // Runs only for a step that is expected to succeed. Null means that success alone is enough.
  std::function<void(const Json&)> check = nullptr;
  std::string window = "main";
};

// A case prepares files only (books made by a program of its own, lists in
// the data folder), so the same table runs through the router and through
// the headless host. Other processes it starts live as long as the case.
struct HostileCase {
  std::string name;
  // Runs before any step and may be null. A process it must keep alive goes into the last
  // argument; one held in a local variable would end with the setup.
  std::function<void(const std::string& data, TempDir&, std::vector<std::unique_ptr<testing::HeadlessChild>>&)> setup;
  // A function and not a ready list, since the arguments contain paths that are known only once
  // the case has its folder.
  std::function<std::vector<Step>(TempDir&)> steps;
  // Looks at what is on disk once the steps have been answered. A fatal failure in run_case
  // returns before it.
  std::function<void(const std::string& data, TempDir&)> after = nullptr;
};

std::string args_of(const Json& args) { return args.dump(); }

// The book is made by a Harness that is gone when this returns, so it is not still open there when
// a case starts. A failed ASSERT leaves only this function; run_case notices it afterwards.
void make_book(const std::string& path) {
  Harness maker;
  ASSERT_TRUE(maker.call("book_create", {{"path", path}, {"title", "Made"}}).ok);
}

std::string file_text(const std::string& path) {
  // Binary mode keeps the bytes as they are for comparison. A file that cannot be opened reads as
  // an empty string and gives no error.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds the table afresh for each test that calls it. The functions in it run after this one has
// returned, so they capture the helpers and nul by value; a capture by reference to these locals
// would dangle.
std::vector<HostileCase> hostile_cases() {
  const std::string nul(1, '\0');
  auto path_arg = [](const std::string& p) { return args_of({{"path", p}}); };
  auto create_arg = [](const std::string& p) { return args_of({{"path", p}, {"title", "T"}}); };
  // Compares order as well as content, so a case states the recent list exactly as it should come
  // back.
  auto recent_is = [](std::vector<std::string> paths) {
    return [paths](const Json& v) {
      std::vector<std::string> got;
      for (const auto& e : v) got.push_back(e["path"]);
      EXPECT_EQ(got, paths);
    };
  };
  auto is = [](Json expected) { return [expected](const Json& v) { EXPECT_EQ(v, expected); }; };
  // A file of another program in write-ahead mode: setting a book's journal
  // mode on it would rewrite its header.
  auto foreign = [](const std::string& path, const std::string& rows) {
    testing::build_file(path, "PRAGMA journal_mode = WAL; CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT);" + rows);
    // The copy is taken after the file is complete and before any step runs, so it is the state
    // that unchanged compares with.
    std::ofstream(path + ".before", std::ios::binary) << file_text(path);
  };
  auto unchanged = [](const std::string& path) {
    return [path](const std::string&, TempDir& d) {
      EXPECT_EQ(file_text(d.file(path)), file_text(d.file(path) + ".before"));
      // SQLite keeps its write-ahead log under the file's name plus -wal. Finding one would mean
      // that the refused open had left something beside a file that is not a book.
      EXPECT_FALSE(std::filesystem::exists(d.file(path) + "-wal"));
    };
  };
  using Held = std::vector<std::unique_ptr<testing::HeadlessChild>>;

  return {
      {"a request nested too deep", nullptr,
       [](TempDir&) {
         // The about step after the refusal shows that the same program still answers.
         return std::vector<Step>{
             {"save_structure", R"({"book":)" + nested(200000) + "}",
              "invalid args `book` for command `save_structure`: recursion limit exceeded"},
             {"about"}};
       }},
      {"a stored value nested too deep",
       [](const std::string&, TempDir& d, Held&) {
         make_book(d.file("deep.quirel"));
         auto db = db::Connection::open(d.file("deep.quirel"), SQLITE_OPEN_READWRITE);
         ASSERT_TRUE(db);
         auto st = db->prepare("UPDATE paragraphs SET marks = ?1");
         ASSERT_TRUE(st);
         st->bind(1, nested(200000, R"({"type":"em"})"));
         ASSERT_TRUE(st->run());
       },
       [=](TempDir& d) {
         return std::vector<Step>{{"book_open", path_arg(d.file("deep.quirel")), std::nullopt, [](const Json& v) {
                                     const auto& p = v["book"]["chapters"][0]["scenes"][0]["paragraphs"][0];
                                     EXPECT_FALSE(p.contains("marks")) << p.dump();
                                   }}};
       }},
      {"history fields of the wrong type",
       [](const std::string&, TempDir& d, Held&) {
         make_book(d.file("typed.quirel"));
         auto db = db::Connection::open(d.file("typed.quirel"), SQLITE_OPEN_READWRITE);
         ASSERT_TRUE(db);
         // The rows go straight into the table because append_entries would refuse them: the name
         // is a number and the version is a string.
         ASSERT_TRUE(db->exec(R"(INSERT INTO log (seq, at, kind, entry) VALUES
             (1, 't', 'draft.made', '{"seq":1,"at":"t","kind":"draft.made","name":7}'),
             (2, 't', 'version.starred', '{"seq":2,"at":"t","kind":"version.starred","version":"3"}'))"));
       },
       [=](TempDir& d) {
         // The second entry is the wrong one, and the error calls it 4, so it is named by its seq
         // and not by its place in the batch. The log_all step then checks that the good entry 3
         // was not written either.
         Json batch = {{{"seq", 3}, {"at", "2024-01-01T00:00:00.000Z"}, {"kind", "draft.made"}, {"name", "Fine"}},
                       {{"seq", 4}, {"at", "2024-01-01T00:00:00.000Z"}, {"kind", "draft.made"}, {"name", 7}}};
         return std::vector<Step>{
             {"book_open", path_arg(d.file("typed.quirel")), std::nullopt,
              [](const Json& v) { EXPECT_EQ(v["log"]["drafts"].dump(), "[]"); }},
             {"append_entries", args_of({{"entries", batch}}),
              "History entry 4 has a field `name` of the wrong type. Nothing written."},
             {"log_all", "{}", std::nullopt, [](const Json& v) {
                for (const auto& e : v) EXPECT_NE(e["seq"], 3) << v.dump();
              }}};
       }},
      {"pipes as the lists",
       [](const std::string& data, TempDir&, Held&) {
         // Opening a pipe for reading blocks while it has no writer, so a plain open of these
         // lists would hang the first two steps. After book_create the recent list works again,
         // although a pipe stood in its place.
         ASSERT_EQ(::mkfifo((data + "/recent-books.txt").c_str(), 0600), 0);
         ASSERT_EQ(::mkfifo((data + "/last-book.txt").c_str(), 0600), 0);
       },
       [=](TempDir& d) {
         return std::vector<Step>{{"book_last", "{}", std::nullopt, is(nullptr)},
                                  {"book_recent", "{}", std::nullopt, recent_is({})},
                                  {"book_create", create_arg(d.file("a.quirel"))},
                                  {"book_recent", "{}", std::nullopt, recent_is({d.file("a.quirel")})},
                                  {"book_close"}};
       }},
      {"folders as the lists",
       [](const std::string& data, TempDir&, Held&) {
         for (const char* name : {"/recent-books.txt", "/last-book.txt"}) {
           std::filesystem::create_directory(data + name);
           // A file inside keeps the folder from being removed or replaced as an empty one could
           // be, so the lists cannot be written at all in this case.
           std::ofstream(data + name + "/inside") << "x";
         }
       },
       [=](TempDir& d) {
         // Creating and opening must work even when the lists cannot be kept. While the book is
         // open book_last still names it, which cannot have come from last-book.txt; after
         // book_close the answer is null.
         return std::vector<Step>{{"book_create", create_arg(d.file("b.quirel"))},
                                  {"book_open", path_arg(d.file("b.quirel"))},
                                  {"book_last", "{}", std::nullopt, is(d.file("b.quirel"))},
                                  {"book_close"},
                                  {"book_last", "{}", std::nullopt, is(nullptr)},
                                  {"book_recent", "{}", std::nullopt, recent_is({})}};
       }},
      {"huge lists",
       [](const std::string& data, TempDir& d, Held&) {
         std::ofstream(d.file("c.quirel")) << "";
         // One good line is followed by 32 MiB without a line break. The good line must still be
         // read, and the long run must not show up as an entry.
         std::ofstream(data + "/recent-books.txt") << d.file("c.quirel") << "\n" << std::string(32 << 20, 'x');
         std::ofstream(data + "/last-book.txt") << d.file("c.quirel") << "\n" << std::string(32 << 20, 'x');
       },
       [=](TempDir& d) {
         return std::vector<Step>{{"book_recent", "{}", std::nullopt, recent_is({d.file("c.quirel")})},
                                  {"book_last", "{}", std::nullopt, is(d.file("c.quirel"))},
                                  {"book_close"}};
       }},
      {"a NUL in a list's entry",
       [nul](const std::string& data, TempDir& d, Held&) {
         std::ofstream(d.file("e.quirel")) << "";
         std::ofstream(d.file("f.quirel")) << "";
         // The part before the NUL names a file that exists, so an entry cut short there would
         // look valid and appear in the list. Only that entry is dropped: f.quirel on the next
         // line is kept.
         std::ofstream(data + "/recent-books.txt") << d.file("e.quirel") << nul << "x\n" << d.file("f.quirel");
         std::ofstream(data + "/last-book.txt") << d.file("e.quirel") << nul << "x";
       },
       [=](TempDir& d) {
         return std::vector<Step>{{"book_recent", "{}", std::nullopt, recent_is({d.file("f.quirel")})},
                                  {"book_last", "{}", std::nullopt, is(nullptr)}};
       }},
      {"pipes as palettes",
       [](const std::string&, TempDir& d, Held&) {
         ASSERT_EQ(::mkfifo(d.file("p.quirtheme").c_str(), 0600), 0);
         ASSERT_EQ(::mkfifo(d.file("q.quirtheme").c_str(), 0600), 0);
       },
       [=](TempDir& d) {
         // Reading a pipe is refused, but writing over one is allowed: the pipe at q.quirtheme
         // gives way to a regular file, which the last step reads back.
         return std::vector<Step>{
             {"theme_file_read", path_arg(d.file("p.quirtheme")), "Could not read that palette."},
             {"theme_file_write", args_of({{"path", d.file("q.quirtheme")}, {"text", "{}"}})},
             {"theme_file_read", path_arg(d.file("q.quirtheme")), std::nullopt, is("{}")}};
       }},
      {"a NUL in a path",
       [](const std::string&, TempDir& d, Held&) {
         std::ofstream(d.file("notes.txt")) << "mine";
         make_book(d.file("y.quirel"));
       },
       [=](TempDir& d) {
         // With the right ending added, the whole string passes a simple check of the extension,
         // while the system would see notes.txt. The commands have to refuse it before any file is
         // touched.
         std::string notes = d.file("notes.txt") + nul;
         // The real book is opened before copy_book, which takes only a target, so that the
         // refusal there is about the path and not about a missing source.
         std::string book = d.file("y.quirel");
         return std::vector<Step>{
             {"theme_file_write", args_of({{"path", notes + ".quirtheme"}, {"text", "x"}}),
              "Palette must be saved as .quirtheme."},
             {"theme_file_read", path_arg(notes + ".quirtheme"), "Palette must be saved as .quirtheme."},
             {"book_create", create_arg(d.file("x.txt") + nul + ".quirel"), "Book must be saved as .quirel."},
             {"book_open", path_arg(book + nul + "z"), book + nul + "z not found."},
             {"book_open", path_arg(book)},
             {"copy_book", args_of({{"to", notes + ".quirel"}}), "Copy must be saved as .quirel."}};
       },
       [](const std::string&, TempDir& d) {
         // Had a command cut its path at the NUL, notes.txt would be overwritten or x.txt would
         // now exist.
         EXPECT_EQ(file_text(d.file("notes.txt")), "mine");
         EXPECT_FALSE(std::filesystem::exists(d.file("x.txt")));
       }},
      {"a line break in a book's path", nullptr,
       [=](TempDir& d) {
         // The lists hold one path per line, so this path would read back as two wrong entries.
         // The book is still created; it is just left out of both lists.
         return std::vector<Step>{{"book_create", create_arg(d.file("two\nlines.quirel"))},
                                  {"book_recent", "{}", std::nullopt, recent_is({})}};
       },
       [](const std::string& data, TempDir&) { EXPECT_FALSE(std::filesystem::exists(data + "/last-book.txt")); }},
      {"a hard link to a book held elsewhere",
       [](const std::string&, TempDir& d, Held& held) {
         make_book(d.file("linked.quirel"));
         ASSERT_EQ(::link(d.file("linked.quirel").c_str(), d.file("other-name.quirel").c_str()), 0);
         // The other process gets a data folder of its own but opens the book under its first
         // name. It sits in held, so it keeps the book open while the steps try the second name.
         held.push_back(std::make_unique<testing::HeadlessChild>(
             std::map<std::string, std::string>{{"XDG_DATA_HOME", d.file("holder")}}));
         auto opened = held.back()->call(1, "book_open", {{"path", d.file("linked.quirel")}});
         ASSERT_TRUE(opened && opened->contains("ok"));
       },
       [=](TempDir& d) {
         return std::vector<Step>{
             {"book_open", path_arg(d.file("other-name.quirel")),
              "Book is open in Threshel or another copy of Quirel. Close it there and try again."}};
       }},
      {"a pipe and a folder named as books",
       [](const std::string&, TempDir& d, Held&) {
         ASSERT_EQ(::mkfifo(d.file("pipe.quirel").c_str(), 0600), 0);
         std::filesystem::create_directory(d.file("folder.quirel"));
       },
       [=](TempDir& d) {
         // The check and the open give the same refusal, and the pipe must be recognised without a
         // blocking open.
         const std::string refused = "File is damaged or not a Quirel file. (not a regular file)";
         return std::vector<Step>{{"book_check", path_arg(d.file("pipe.quirel")), refused},
                                  {"book_open", path_arg(d.file("pipe.quirel")), refused},
                                  {"book_open", path_arg(d.file("folder.quirel")), refused}};
       }},
      {"a lone half of a surrogate pair",
       [](const std::string&, TempDir& d, Held&) { make_book(d.file("half.quirel")); },
       [=](TempDir& d) {
         // The page's strings as JSON writes them: an emoji cut in two
         // leaves an escape without its other half.
         const std::string outline =
             R"({"book":{"id":"b","title":"Half \ud83d","chapters":[{"id":"c1","title":"One","dropCap":3,)"
             R"("scenes":[{"id":"s1","title":"\udc4b","paragraphs":[)"
             R"({"id":"p1","text":"\ud83d\ud83c\udffd waves","parents":[]},)"
             R"({"id":"p2","text":"Second.","parents":["p1"]}]}]}]}})";
         const std::string entries =
             R"({"entries":[{"seq":100,"at":"2024-01-01T00:00:00.000Z","kind":"paragraph.version",)"
             R"("id":"p1","text":"\ud83d\ud83c\udffd waves"}]})";
         const std::string in_path = R"({"path":")" + d.file("other") + R"(\ud83d.quirel","title":"T"})";
         const std::string path_refused = "lone surrogate in hex escape";
         // Text and paths are treated differently: a lone half in a title or paragraph is stored
         // as the mark, while in a path it refuses the command. The same batch of entries is sent
         // twice and accepted both times, yet log_all must show one entry.
         return std::vector<Step>{
             {"book_open", path_arg(d.file("half.quirel"))},
             {"save_structure", outline},
             {"save_text",
              R"({"paragraphId":"p2","text":"Sec\udc4bond \\ud83d.","marks":[{"from":0,"to":3,"type":"em"}]})"},
             {"append_entries", entries},
             {"append_entries", entries},
             {"book_create", in_path, "invalid args `path` for command `book_create`: " + path_refused},
             {"book_check", in_path, "invalid args `path` for command `book_check`: " + path_refused},
             {"log_all", "{}", std::nullopt, [](const Json& v) {
                ASSERT_EQ(v.size(), 1u) << v.dump();
                EXPECT_EQ(v[0]["text"], "\xEF\xBF\xBD\xF0\x9F\x8F\xBD waves");
              }}};
       },
       [](const std::string&, TempDir& d) {
         auto rows = [&](const std::string& sql) { return testing::rows_of(d.file("half.quirel"), sql); };
         const std::string mark = "\xEF\xBF\xBD";
         EXPECT_EQ(rows("SELECT v FROM meta WHERE k = 'title'"),
                   (std::vector<std::vector<std::string>>{{"Half " + mark}}));
         EXPECT_EQ(rows("SELECT title FROM scenes"), (std::vector<std::vector<std::string>>{{mark}}));
         EXPECT_EQ(rows("SELECT id, text, parents, marks FROM paragraphs ORDER BY position"),
                   (std::vector<std::vector<std::string>>{
                       {"p1", mark + "\xF0\x9F\x8F\xBD waves", "[]", "NULL"},
                       {"p2", "Sec" + mark + "ond \\ud83d.", R"(["p1"])", R"([{"from":0,"to":3,"type":"em"}])"}}));
         // The entry is stored with its keys in alphabetical order, not in the order in which they
         // were sent, so the expected text starts with at and not with seq.
         EXPECT_EQ(rows("SELECT seq, paragraph_id, entry FROM log"),
                   (std::vector<std::vector<std::string>>{
                       {"100", "p1",
                        R"({"at":"2024-01-01T00:00:00.000Z","id":"p1","kind":"paragraph.version","seq":100,"text":")" +
                            mark + "\xF0\x9F\x8F\xBD waves\"}"}}));
         // A path is never read with the mark in it: no other file was made.
         std::vector<std::string> files;
         for (const auto& f : std::filesystem::directory_iterator(d.path())) files.push_back(f.path().filename());
         // In the router run the book is still open at this point, so this also shows that no
         // helper file stands beside an open book.
         EXPECT_EQ(files, std::vector<std::string>{"half.quirel"});
       }},
      {"foreign files named as books",
       [=](const std::string&, TempDir& d, Held&) {
         // The first file has no format row and the second names another format. Each gets its own
         // message, and neither may be changed by the attempt.
         foreign(d.file("plain.quirel"), "");
         foreign(d.file("world.quirel"), "INSERT INTO meta VALUES ('format', 'sagery-world');");
       },
       [=](TempDir& d) {
         return std::vector<Step>{
             {"book_open", path_arg(d.file("plain.quirel")), "Not a Quirel book."},
             {"book_open", path_arg(d.file("world.quirel")), "Not a book \u2014 this file is a Sagery world file."}};
       },
       [=](const std::string& data, TempDir& d) {
         unchanged("plain.quirel")(data, d);
         unchanged("world.quirel")(data, d);
       }},
  };
}

// Runs a case's steps and hands back one answer per step.
using Runner = std::function<std::vector<testing::Outcome>(const std::vector<Step>&)>;

void run_case(HostileCase& c, const std::string& data, TempDir& d, const Runner& run) {
  SCOPED_TRACE(c.name);
  // Declared here so that the processes a setup starts live through the steps and the closing
  // look, and end when the case returns.
  std::vector<std::unique_ptr<testing::HeadlessChild>> held;
  if (c.setup) c.setup(data, d, held);
  // An ASSERT that fails inside setup leaves only that function, so without this line the steps
  // would run on half-made files. The check covers the whole current test: after a fatal failure
  // in one case, later cases also stop here.
  if (::testing::Test::HasFatalFailure()) return;
  auto steps = c.steps(d);
  auto answers = run(steps);
  // Each step is paired with its answer by index below, so a short list must stop the case first.
  ASSERT_EQ(answers.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ": " + step.command);
    if (step.error) {
      EXPECT_EQ(answers[i].error, *step.error);
    } else {
      ASSERT_TRUE(answers[i].ok) << answers[i].error;
      // Checks take a plain Json while an answer holds the ordered kind; writing it out and
      // parsing it again converts between them.
      if (step.check) step.check(Json::parse(answers[i].value.dump()));
    }
  }
  if (c.after) c.after(data, d);
}

TEST(HostileInput, EachClassOfFaultThroughTheRouter) {
  for (auto& c : hostile_cases()) {
    // A new Harness and folder for each case, so an open book or a recent list does not carry over
    // into the next one.
    Harness h;
    TempDir d;
    run_case(c, h.ctx.folders.data, d, [&](const std::vector<Step>& steps) {
      std::vector<testing::Outcome> out;
      for (const auto& step : steps) {
        // The arguments are read once here just to choose the way in; route_body reads the text
        // again itself.
        Call probe;
        read_call_args(probe, step.args);
        // An argument too deep to be a value, or holding half a letter, goes
        // to the router as the text it came as.
        bool as_text = probe.too_deep || !probe.lone_halves.empty();
        // h.call takes a finished value, in which a cut argument or a replaced half would no
        // longer look like trouble. Sending the text instead lets the router see it and answer for
        // it.
        auto answer = as_text ? route_body(h, step.command, step.args) : h.call(step.command, probe.args, step.window);
        out.push_back(std::move(answer));
      }
      return out;
    });
  }
}

TEST(HostileInput, EachClassOfFaultThroughTheHeadlessHost) {
  for (auto& c : hostile_cases()) {
    TempDir d, home, run_folder;
    // Every process of a case is one user in one session: they share the
    // runtime folder, where their book locks meet.
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", run_folder.path().string());
    // This must be the folder the host finds from the XDG_DATA_HOME given below, home/data.
    // Otherwise the lists a setup prepares would lie where the host does not look. It is created
    // first because setups write into it.
    std::string data = home.file("data/app.quirel.desktop");
    std::filesystem::create_directories(data);
    run_case(c, data, d, [&](const std::vector<Step>& steps) {
      std::vector<std::string> lines;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        // The step's index serves as its id. The arguments are spliced in as raw text, so deep
        // nesting and lone halves reach the host untouched; a plain step becomes {"id": 0,
        // "window": "main", "command": "about", "args": {}}.
        lines.push_back(R"({"id": )" + std::to_string(i) + R"(, "window": )" + Json(steps[i].window).dump() +
                        R"(, "command": )" + Json(steps[i].command).dump() + R"(, "args": )" + steps[i].args + "}");
        // Steps build on one another, such as a create followed by an open, so a wait line stands
        // between each request and the next.
        lines.push_back(R"({"wait": true})");
      }
      // All steps of a case go to one process, so a book opened by one step is still open for
      // those after it.
      auto run = testing::run_headless(lines, {{"XDG_DATA_HOME", home.file("data")},
                                               {"XDG_CONFIG_HOME", home.file("config")},
                                               {"XDG_CACHE_HOME", home.file("cache")}});
      EXPECT_EQ(run.exit_code, 0);
      std::vector<testing::Outcome> out;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        Json line = run.answer(static_cast<int>(i));
        testing::Outcome answer;
        answer.ok = line.is_object() && line.contains("ok");
        if (answer.ok) answer.value = OrderedJson::parse(line["ok"].dump());
        if (line.is_object() && line.contains("error")) answer.error = line["error"];
        // A missing answer gets an error text of its own, so the failure message says what
        // happened and does not show an empty error.
        if (!line.is_object()) answer.error = "no answer";
        out.push_back(std::move(answer));
      }
      return out;
    });
  }
}

TEST(HostileInput, TheBookLockIsKeptWhereTheUserIdSaysNotWhereTheEnvironmentSays) {
  TempDir dir;
  std::string book = dir.file("locked.quirel");
  // The runtime, cache, home, data and config folders all point to places under dir that do not
  // exist yet, so a folder found there afterwards was made by the run.
  auto run = testing::run_headless(
      {
          R"({"id": 1, "command": "book_create", "args": {"path": )" + Json(book).dump() + R"(, "title": "L"}})",
          R"({"id": 2, "command": "book_open", "args": {"path": )" + Json(book).dump() + "}}",
      },
      {{"XDG_RUNTIME_DIR", dir.file("run")},
       {"XDG_CACHE_HOME", dir.file("cache")},
       {"HOME", dir.file("home")},
       {"XDG_DATA_HOME", dir.file("data")},
       {"XDG_CONFIG_HOME", dir.file("config")}});
  // The open has to succeed first; without a book held open, the missing folders below would prove
  // nothing about where its lock is kept.
  ASSERT_TRUE(run.answer(2).contains("ok")) << run.answer(2);
  EXPECT_FALSE(std::filesystem::exists(dir.file("cache"))) << "a lock was kept in the environment's cache folder";
  EXPECT_FALSE(std::filesystem::exists(dir.file("home"))) << "a lock was kept under $HOME";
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
  // A copy in the plain Json type that can be edited and sent back as the outline.
  Json book = Json::parse(opened.value["book"].dump());
  Json& paragraphs = book["chapters"][0]["scenes"][0]["paragraphs"];
  paragraphs.push_back(paragraphs[0]);
  // The first paragraph is changed as well as doubled. If saving wrote rows before it found the
  // repeated id, this new text would remain in the book.
  paragraphs[0]["text"] = "changed";
  std::string id = paragraphs[0]["id"];
  EXPECT_EQ(h.call("save_structure", {{"book", book}}).error, "The outline holds the id " + id + " twice. Nothing written.");
  // Closing and opening again makes the checks below read what is in the file, not what the
  // program held in memory.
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
  // Starts from the three fields shared by the entries and merges the case's own fields over them.
  auto entry = [](int seq, const char* kind, Json fields) {
    Json e = {{"seq", seq}, {"at", "2024-01-01T00:00:00.000Z"}, {"kind", kind}};
    e.update(fields);
    return e;
  };
  // Each entry has one field of the wrong type, and the error must name it. The draft 1.5 shows
  // that being a number is not enough: a fraction is refused too.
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
    // Every round sends seq 1 and 2 again. That works as long as the refused batches leave nothing
    // behind.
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
      // The seq column runs from 1 to 5 while the JSON in each row still says 2. The rows bypass
      // append_entries, which has just refused the same entries.
      st->bind(1, seq++).bind(2, c.wrong["kind"].get<std::string>()).bind(3, c.wrong.dump());
      ASSERT_TRUE(st->run());
    }
  }
  auto opened = h.call("book_open", {{"path", path}});
  ASSERT_TRUE(opened.ok) << opened.error;
  // The book opens in spite of five damaged rows, and neither the drafts nor the starred versions
  // pick anything up from them.
  EXPECT_EQ(opened.value["log"]["drafts"].dump(), "[]");
  EXPECT_EQ(opened.value["log"]["starred"].dump(), "[]");
}

TEST(HostileInput, AHardLinkToABookGetsNoPastItsLock) {
  // Both sit in one process, so the lock must hold between two instances there and not only
  // between processes.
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
  // Once the first has closed the book, the second can open it by the other name. The earlier
  // refusal was therefore due to the lock and not to the link.
  EXPECT_TRUE(second.call("book_open", {{"path", other}}).ok);
}

}  // namespace
}  // namespace quirel
