#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "book/log_head.h"
#include "db/book_file.h"
#include "support/harness.h"

namespace quirel {
namespace {

using Texts = std::vector<std::string>;

// What a stored entry's parents are, read with the general JSON reader: the
// last top-level `parents` member when the whole text is JSON and the member
// a list of texts.
Texts parents_by_the_general_reader(const std::string& entry) {
  Json value = parse_json_or_discarded(entry);
  if (!value.is_object() || !value.contains("parents")) return {};
  const Json& parents = value["parents"];
  if (!parents.is_array()) return {};
  if (!std::all_of(parents.begin(), parents.end(), [](const Json& p) { return p.is_string(); })) return {};
  return parents.get<Texts>();
}

TEST(LogHead, EntryParents) {
  const std::string plain = R"({"at":"t1","id":"p","index":0,"kind":"paragraph.created","parents":["a","b"],"seq":3})";
  struct Case {
    std::string entry;
    Texts parents;
  } cases[] = {
      {plain, {"a", "b"}},
      {R"({"id":"p","parents":[]})", {}},
      {R"({"id":"p"})", {}},
      {" \n{ \"parents\" : [ \"a\" ,\"b\" ] }\t\r", {"a", "b"}},
      // Not a list of texts.
      {R"({"parents":"a"})", {}},
      {R"({"parents":null})", {}},
      {R"({"parents":{"a":"b"}})", {}},
      {R"({"parents":["a",3]})", {}},
      {R"({"parents":["a",["b"]]})", {}},
      {R"({"parents":["a",{"b":"c"}]})", {}},
      // A later member replaces an earlier one; only the top level counts.
      {R"({"parents":["a"],"parents":["b"]})", {"b"}},
      {R"({"parents":["a"],"parents":1})", {}},
      {R"({"parents":1,"parents":["a"]})", {"a"}},
      {R"({"more":{"parents":["no"]},"parents":["a"]})", {"a"}},
      {R"({"more":{"parents":["no"]}})", {}},
      {R"([{"parents":["a"]}])", {}},
      {R"("parents")", {}},
      // Damaged text has no parents, whatever it holds.
      {"", {}},
      {R"({"parents":["a"])", {}},
      {R"({"parents":["a"]} x)", {}},
      {R"({"parents":["a"],})", {}},
      {R"({"parents":["a",]})", {}},
      {R"({"x":tru,"parents":["a"]})", {}},
      {R"({"x":01,"parents":["a"]})", {}},
      {R"({"x":1e999,"parents":["a"]})", {}},
      {"{\"parents\":[\"a\x01\"]}", {}},
      {"{\"parents\":[\"\xff\"]}", {}},
      {R"({"parents":["\x"]})", {}},
      // Other JSON that stored entries do not usually hold.
      {R"({"x":true,"y":false,"z":null,"n":-0,"m":-12.5e-3,"parents":["a"]})", {"a"}},
      {R"({"x":123456789012345678901234567890,"parents":["a"]})", {"a"}},
      {R"({"parents":["a\"b","\u00e9","\ud83d\ude00"]})", {"a\"b", "\u00e9", "\U0001F600"}},
      {"{\"parents\":[\"\u00e9t\u00e9\"]}", {"\u00e9t\u00e9"}},
      {R"({"par\u0065nts":["a"]})", {"a"}},
      {"\xEF\xBB\xBF{\"parents\":[\"a\"]}", {"a"}},
      {"{\"deep\":" + std::string(100, '[') + std::string(100, ']') + ",\"parents\":[\"a\"]}", {"a"}},
      // Nesting past the one limit of every JSON reader is damage too.
      {"{\"deep\":" + std::string(200, '[') + std::string(200, ']') + ",\"parents\":[\"a\"]}", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entry_parents(c.entry), c.parents) << c.entry;
    EXPECT_EQ(parents_by_the_general_reader(c.entry), c.parents) << c.entry;
  }
}

// Entries damaged at random, byte by byte, read as the general reader reads
// them: whatever the fast reading of plain entries takes must agree.
TEST(LogHead, EntryParentsAgreeWithTheGeneralReaderOnDamagedText) {
  const std::string seeds[] = {
      R"({"at":"2024-01-01T00:00:01.000Z","id":"4f0e","index":0,"kind":"paragraph.created","parents":["a","b"],"seq":12})",
      R"({"parents":[],"x":[1,-2,{"y":null,"z":[true,false]}],"parents":["c"]})",
      R"({"a":{"parents":["n"]},"parents":["p",0]})",
  };
  const std::string fragments[] = {"{", "}", "[", "]", "\"", ",", ":", " ", "\\", "0", "7", "-", ".", "e", "+",
                                "t", "true", "null", "\"parents\"", "\xc3\xa9", "\xff", "\x01", "\n"};
  std::mt19937 rng(1234);
  for (const auto& seed : seeds) {
    for (int round = 0; round < 3000; ++round) {
      std::string text = seed;
      for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
        std::size_t at = rng() % (text.size() + 1);
        const std::string& fragment = fragments[rng() % std::size(fragments)];
        switch (rng() % 3) {
          case 0:
            text.insert(at, fragment);
            break;
          case 1:
            if (at < text.size()) text.erase(at, 1 + rng() % 3);
            break;
          default:
            if (at < text.size()) text.replace(at, 1, fragment);
        }
      }
      ASSERT_EQ(entry_parents(text), parents_by_the_general_reader(text)) << text;
    }
  }
}

}  // namespace
}  // namespace quirel

namespace quirel {
namespace {

// One damaged entry of any kind must not lock the writer out of the book: the
// head is read as if the entry were not there.
TEST(LogHead, DamagedEntriesAreSkippedNotFatal) {
  testing::TempDir dir;
  auto db = db::create_book(dir.file("a.quirel"), "b-1", "A");
  ASSERT_TRUE(db) << db.error().text();
  const char* rows[][4] = {
      {"1", "chapter.created", "", R"({"id":"c1","kind":"chapter.created","seq":1})"},
      {"2", "chapter.created", "", R"({"id":"c2",)"},
      {"3", "paragraph.version", "p1", R"({"id":"p1","kind":"paragraph.version","seq":3,"text":"Old words."})"},
      {"4", "version.starred", "", R"({"version":3,"kind":"version.starred","seq":4})"},
      {"5", "version.starred", "", R"({"version":)"},
      {"6", "draft.made", "", R"({"name":"First","kind":"draft.made","seq":6})"},
      {"7", "draft.renamed", "", R"({"draft":6,"name":)"},
      {"8", "paragraph.version", "p1", R"({"id":"p1","text":"New wor)"},
  };
  for (auto& r : rows) {
    auto st = db->prepare("INSERT INTO log (seq, at, kind, paragraph_id, entry) VALUES (?1, 't', ?2, NULLIF(?3, ''), ?4)");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind(1, std::int64_t{std::stoll(r[0])}).bind(2, r[1]).bind(3, r[2]).bind(4, r[3]).run());
  }
  auto head = log_head(*db);
  ASSERT_TRUE(head) << head.error().text();
  EXPECT_EQ(head->last_seq, 8);
  EXPECT_EQ(head->chapters, std::vector<std::string>{"c1"});
  EXPECT_EQ(head->starred, std::vector<std::int64_t>{3});
  ASSERT_EQ(head->drafts.size(), 1u);
  EXPECT_EQ(head->drafts[0].name, "First");
}

}  // namespace
}  // namespace quirel
