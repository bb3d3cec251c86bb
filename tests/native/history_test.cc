/*
 * Checks the commands that read a book's log: versions of chosen paragraphs, counts, cuts and the
 * whole list. Most tests open a fresh book, append entries through the append_entries command, and
 * add damaged rows straight into the log table with SQL, since those have to get past the
 * command's checks. They then compare the sequence numbers that come back, which shows both the
 * order and which rows were left out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/router.h"
#include "support/harness.h"

namespace quirel {
namespace {

using testing::Harness;
using testing::TempDir;

// A book opened in window "main", with the id of its starter paragraph.
struct OpenBook {
  Harness h;
  TempDir dir;
  // Built from dir, so dir must stay declared above it: members are initialised in the order of
  // their declaration.
  std::string path = dir.file("history.quirel");
  std::string live_paragraph;

  // Uses EXPECT throughout because the ASSERT macros return from the function, which a constructor
  // does not allow.
  OpenBook() {
    EXPECT_TRUE(h.call("book_create", {{"path", path}, {"title", "History"}}).ok);
    auto opened = h.call("book_open", {{"path", path}});
    EXPECT_TRUE(opened.ok) << opened.error;
    live_paragraph = opened.value["book"]["chapters"][0]["scenes"][0]["paragraphs"][0]["id"];
  }

  // A failed ASSERT here leaves this helper and not the test that called it, so the test runs on
  // and may report further failures.
  void append(const std::vector<Json>& entries) {
    auto done = h.call("append_entries", {{"entries", Json(entries)}});
    ASSERT_TRUE(done.ok) << done.error;
  }

  // Writes a row past the page's checks, as a damaged file would hold it.
  void raw(const std::string& sql) {
    auto guard = h.ctx.open.with_book("main");
    ASSERT_TRUE(guard);
    ASSERT_TRUE(guard->db().exec(sql)) << sql;
  }
};

// Pads the number to two digits as the seconds of a fixed minute: 7 gives
// "2024-05-01T10:00:07.000Z". This is a real time for seq 0 to 59.
std::string at(int seq) { return "2024-05-01T10:00:" + std::string(seq < 10 ? "0" : "") + std::to_string(seq) + ".000Z"; }

Json version(int seq, const std::string& id, const std::string& text) {
  return {{"seq", seq}, {"at", at(seq)}, {"kind", "paragraph.version"}, {"id", id}, {"text", text}};
}
Json removed(int seq, const std::string& id) {
  return {{"seq", seq}, {"at", at(seq)}, {"kind", "paragraph.removed"}, {"id", id}};
}

// Takes both shapes of answer: log_cuts wraps each log entry in an object under "entry", while
// log_versions and log_all list the entries themselves.
std::vector<int> seqs(const OrderedJson& list) {
  std::vector<int> out;
  for (const auto& e : list) out.push_back(e.is_object() && e.contains("entry") ? e["entry"]["seq"].get<int>() : e["seq"].get<int>());
  return out;
}

TEST(History, EveryQueryNeedsABookAndIdsAreCheckedFirst) {
  Harness h;
  for (const char* name : {"log_counts", "log_cuts", "log_all"}) {
    auto r = h.call(name);
    EXPECT_EQ(r.error, "No book open.") << name;
  }
  EXPECT_EQ(h.call("log_versions", {{"ids", Json::array()}}).error, "No book open.");
  // No book is open here either, yet the error is about the argument, which shows that ids are
  // checked before the book is looked for.
  EXPECT_EQ(h.call("log_versions", {{"ids", {"a", 3}}}).error,
            "invalid args `ids` for command `log_versions`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(h.call("log_versions").error,
            "invalid args `ids` for command `log_versions`: command log_versions missing required key ids");
}

TEST(History, VersionsOfAParagraphAndItsAncestorsInSeqOrder) {
  OpenBook b;
  // "child" grew from "top"; a damaged row of top's sits between them.
  b.append({version(1, "top", "Top one."), version(2, "other", "Other."), removed(3, "top"),
            version(4, "child", "Child one."), version(5, "top", "Top two."), version(6, "child", "Child two.")});
  b.raw("INSERT INTO log (seq, at, kind, paragraph_id, entry) VALUES (7, 'x', 'paragraph.version', 'top', '{\"seq\":7,')");
  // This row holds whole JSON stored as a blob instead of text. It still counts as good, unlike
  // row 7, whose JSON breaks off.
  b.raw("INSERT INTO log (seq, at, kind, paragraph_id, entry) VALUES (8, 'x', 'paragraph.version', 'top', "
        "CAST('{\"seq\":8,\"kind\":\"paragraph.version\"}' AS BLOB))");

  auto both = b.h.call("log_versions", {{"ids", {"child", "top"}}});
  ASSERT_TRUE(both.ok) << both.error;
  // Row 2 belongs to "other", 3 is a removal and 7 does not parse, which leaves 1, 4, 5, 6 and 8
  // from the two paragraphs in one order.
  EXPECT_EQ(seqs(both.value), (std::vector<int>{1, 4, 5, 6, 8}));
  EXPECT_EQ(both.value[0].dump(),
            R"({"at":"2024-05-01T10:00:01.000Z","id":"top","kind":"paragraph.version","seq":1,"text":"Top one."})");

  EXPECT_EQ(b.h.call("log_versions", {{"ids", {"never"}}}).value, OrderedJson::array());
  EXPECT_EQ(b.h.call("log_versions", {{"ids", Json::array()}}).value, OrderedJson::array());

  // More ids than one statement may bind: the runs are merged into one
  // seq order and a repeated id adds nothing.
  auto whole = b.h.call("log_versions", {{"ids", {"child", "top", "other", "top", "child"}}});
  {
    auto guard = b.h.ctx.open.with_book("main");
    // With one bound value allowed per statement, the three different ids cannot share a query.
    // The block ends the guard before the next command asks for the book.
    sqlite3_limit(guard->db().raw(), SQLITE_LIMIT_VARIABLE_NUMBER, 1);
  }
  auto split = b.h.call("log_versions", {{"ids", {"child", "top", "other", "top", "child"}}});
  ASSERT_TRUE(split.ok) << split.error;
  EXPECT_EQ(seqs(split.value), (std::vector<int>{1, 2, 4, 5, 6, 8}));
  EXPECT_EQ(split.value, whole.value);
}

TEST(History, CountsOnEmptyAndFilledLogs) {
  OpenBook b;
  auto empty = b.h.call("log_counts");
  ASSERT_TRUE(empty.ok) << empty.error;
  // An empty log is a success with zero counts, and its times are null rather than empty strings.
  EXPECT_EQ(empty.value.dump(), R"({"versions":0,"cut":0,"firstAt":null,"lastAt":null})");

  // "gone" is cut twice and counts once; the live paragraph was cut and is
  // back in the book, so it does not count.
  b.append({version(1, "gone", "a"), removed(2, "gone"), version(3, "gone", "b"), removed(4, "gone"),
            removed(5, b.live_paragraph), version(6, "kept", "c"), removed(7, "lost")});
  auto counts = b.h.call("log_counts");
  ASSERT_TRUE(counts.ok) << counts.error;
  // Versions are entries 1, 3 and 6. The cuts are "gone" and "lost", the second counted although
  // it has no version. The times come from the first and last entries, whatever their kind.
  EXPECT_EQ(counts.value.dump(), R"({"versions":3,"cut":2,"firstAt":")" + at(1) + R"(","lastAt":")" + at(7) + R"("})");
}

TEST(History, CutsNewestFirstWithTheTextBeforeEachRemoval) {
  OpenBook b;
  b.append({removed(1, "early"),  // cut before it ever had a version
            version(2, "gone", "First words."), removed(3, "gone"), version(4, "gone", "Second words."),
            version(5, b.live_paragraph, "Still here."), removed(6, b.live_paragraph)});
  // A damaged newer version must not hide the last good one, and a damaged
  // removal is left out.
  b.raw("INSERT INTO log (seq, at, kind, paragraph_id, entry) VALUES (7, 'x', 'paragraph.version', 'gone', 'oops')");
  // The text for this removal has to be found by going back past the damaged row 7 to the version
  // at 4.
  b.append({removed(8, "gone")});
  b.raw("INSERT INTO log (seq, at, kind, paragraph_id, entry) VALUES (9, 'x', 'paragraph.removed', 'gone', '[')");

  auto cuts = b.h.call("log_cuts");
  ASSERT_TRUE(cuts.ok) << cuts.error;
  // Removal 6 is missing because its paragraph is still in the book, and 9 because its entry does
  // not parse.
  EXPECT_EQ(seqs(cuts.value), (std::vector<int>{8, 3, 1}));
  EXPECT_EQ(cuts.value[0]["text"], "Second words.");
  EXPECT_EQ(cuts.value[1]["text"], "First words.");
  // A paragraph cut with no earlier version keeps its place in the list, with null for its text.
  EXPECT_TRUE(cuts.value[2]["text"].is_null());
  std::vector<std::string> keys;
  for (auto& [k, _] : cuts.value[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"entry", "text"}));
  EXPECT_EQ(cuts.value[1]["entry"].dump(),
            R"({"at":"2024-05-01T10:00:03.000Z","id":"gone","kind":"paragraph.removed","seq":3})");
}

TEST(History, AllEntriesInOrderWithoutTheDamagedOnes) {
  OpenBook b;
  b.append({{{"seq", 1}, {"at", at(1)}, {"kind", "chapter.created"}, {"id", "c"}}, version(2, "p", "x")});
  // An entry that belongs to no paragraph has a null paragraph_id. It is left out for its
  // unreadable JSON, not for the null.
  b.raw("INSERT INTO log (seq, at, kind, paragraph_id, entry) VALUES (3, 'x', 'draft.made', NULL, 'not json')");
  b.append({{{"seq", 4}, {"at", at(4)}, {"kind", "version.starred"}, {"seq_of", 2}}});
  auto all = b.h.call("log_all");
  ASSERT_TRUE(all.ok) << all.error;
  EXPECT_EQ(seqs(all.value), (std::vector<int>{1, 2, 4}));
  // Fields particular to one kind of entry come back as they were appended.
  EXPECT_EQ(all.value[2]["seq_of"], 2);
}

TEST(History, ADatabaseFailureFailsEveryQuery) {
  OpenBook b;
  b.append({version(1, "p", "x")});
  // The book stays open while its log table goes missing, so the error must come from the database
  // and not be "No book open." or an empty answer.
  b.raw("ALTER TABLE log RENAME TO log_elsewhere");
  for (const char* name : {"log_counts", "log_cuts", "log_all"}) {
    auto r = b.h.call(name);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_NE(r.error.find("no such table: log"), std::string::npos) << name << ": " << r.error;
  }
  // Called apart from the loop because log_versions needs ids; without them it would fail on its
  // arguments before reaching the table.
  auto versions = b.h.call("log_versions", {{"ids", {"p"}}});
  EXPECT_NE(versions.error.find("no such table: log"), std::string::npos) << versions.error;
}

}  // namespace
}  // namespace quirel
