#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "book/log_head.h"
#include "book/log_outline.h"
#include "book/write.h"
#include "db/book_file.h"
#include "support/db_fixture.h"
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

namespace quirel {
namespace {

// One transaction for the lot: the book syncs every commit, and a thousand
// commits on a busy disk outlast the test's time.
void insert_entries(db::Connection& db, std::int64_t first_seq, const std::vector<std::string>& entries) {
  ASSERT_TRUE(db.exec("BEGIN"));
  auto st = db.prepare("INSERT INTO log (seq, at, kind, paragraph_id, entry) VALUES (?1, 't', "
                       "COALESCE(json_extract(?2, '$.kind'), ''), NULL, ?2)");
  ASSERT_TRUE(st) << st.error().text();
  std::int64_t seq = first_seq;
  for (const auto& e : entries) {
    st->reset();
    ASSERT_TRUE(st->bind(1, seq++).bind(2, e).run()) << e;
  }
  ASSERT_TRUE(db.exec("COMMIT"));
}

std::int64_t kept_seq(db::Connection& db) {
  auto st = db.prepare("SELECT json_extract(v, '$.seq') FROM meta WHERE k = 'log_outline'");
  if (!st) return -1;
  auto row = st->step();
  if (!row || !*row || st->is_null(0)) return -1;
  return st->int64(0);
}

std::vector<std::string> versions(int count) {
  return std::vector<std::string>(count, R"({"kind":"paragraph.version","id":"a","text":"A, again."})");
}

// c1 [s1: a b | s2: c], c2 with no scene yet.
const std::vector<std::string> kMade = {
    R"({"kind":"chapter.created","id":"c1","title":"One","index":0})",
    R"({"kind":"chapter.created","id":"c2","title":"Two","index":1})",
    R"({"kind":"scene.created","id":"s1","chapterId":"c1","index":0})",
    R"({"kind":"scene.created","id":"s2","chapterId":"c1","index":1,"title":"Dusk"})",
    R"({"kind":"paragraph.created","id":"a","sceneId":"s1","index":0,"after":null,"text":"A.","parents":[]})",
    R"({"kind":"paragraph.created","id":"b","sceneId":"s1","index":1,"after":"a","text":"B.","parents":[]})",
    R"({"kind":"paragraph.created","id":"c","sceneId":"s2","index":0,"after":null,"text":"C.","parents":[]})",
};

std::string outline(const std::string& c1_title, const std::string& s1, const std::string& s2,
                    const std::string& c2_scenes = "") {
  return R"({"chapters":[{"id":"c1","title":")" + c1_title + R"(","scenes":[{"id":"s1","title":"","paragraphs":[)" + s1 +
         R"(]},{"id":"s2","title":"Dusk","paragraphs":[)" + s2 + R"(]}]},{"id":"c2","title":"Two","scenes":[)" +
         c2_scenes + "]}]}";
}

// The outline opening hands over is what the page's replay makes of the log,
// titles included; a creation that cannot be placed is passed over.
TEST(LogHead, ShapeIsTheOutlineTheLogReplaysTo) {
  const std::string as_made = outline("One", R"("a","b")", R"("c")");
  struct Case {
    const char* name;
    std::vector<std::string> more;
    std::string shape;
  } cases[] = {
      {"as made", {}, as_made},
      {"a chapter renamed", {R"({"kind":"chapter.renamed","id":"c1","title":"One Renamed"})"}, outline("One Renamed", R"("a","b")", R"("c")")},
      {"a scene renamed away", {R"({"kind":"scene.renamed","id":"s2","title":"Dawn"})", R"({"kind":"scene.renamed","id":"s2","title":"Dusk"})"}, as_made},
      {"creations logged twice",
       {R"({"kind":"chapter.created","id":"c1","title":"","index":1})",
        R"({"kind":"scene.created","id":"s1","chapterId":"c2","index":0})",
        R"({"kind":"paragraph.created","id":"a","sceneId":"s2","index":0,"after":null})"},
       as_made},
      {"creations with ids of the wrong type",
       {R"({"kind":"chapter.created","id":7,"index":0})", R"({"kind":"scene.created","id":{"s":1},"chapterId":"c1","index":0})",
        R"({"kind":"paragraph.created","id":null,"sceneId":"s1","index":0})", R"({"kind":"chapter.created","index":0})"},
       as_made},
      {"a paragraph moved across the break, to the top",
       {R"({"kind":"paragraph.moved","id":"b","sceneId":"s2","index":5,"after":null})"}, outline("One", R"("a")", R"("b","c")")},
      {"placed by index past the end, before the first, and after one the scene lacks",
       {R"({"kind":"paragraph.moved","id":"a","sceneId":"s2","index":9})", R"({"kind":"paragraph.moved","id":"b","sceneId":"s2","index":-2})",
        R"({"kind":"paragraph.created","id":"d","sceneId":"s1","index":0,"after":"zz"})"},
       outline("One", R"("d")", R"("b","c","a")")},
      {"moves and removals of what is not there",
       {R"({"kind":"paragraph.moved","id":"zz","sceneId":"s1","index":0})", R"({"kind":"paragraph.moved","id":"a","sceneId":"zz","index":0})",
        R"({"kind":"scene.moved","id":"s1","chapterId":"zz","index":0})", R"({"kind":"chapter.removed","id":"zz"})",
        R"({"kind":"paragraph.removed","id":5})"},
       as_made},
      {"a scene moved to another chapter, and a chapter removed with what it held",
       {R"({"kind":"scene.moved","id":"s1","chapterId":"c2","index":0})", R"({"kind":"chapter.removed","id":"c1"})",
        R"({"kind":"paragraph.created","id":"c","sceneId":"s1","index":0,"after":"a"})"},
       R"({"chapters":[{"id":"c2","title":"Two","scenes":[{"id":"s1","title":"","paragraphs":["a","c","b"]}]}]})"},
      {"a book rebuilt from the chapter-based layout: paragraphs logged in a scene not made yet wait for it",
       {R"({"kind":"paragraph.created","id":"d","sceneId":"s9","index":0,"after":null})",
        R"({"kind":"paragraph.created","id":"e","sceneId":"s9","index":1,"after":"d"})",
        R"({"kind":"paragraph.removed","id":"e"})", R"({"kind":"scene.created","id":"s9","chapterId":"c2","index":0})"},
       outline("One", R"("a","b")", R"("c")", R"({"id":"s9","title":"","paragraphs":["d"]})")},
      {"and until it is made, are handed over as waiting",
       {R"({"kind":"paragraph.created","id":"d","sceneId":"s9","index":0,"after":null})"},
       outline("One", R"("a","b")", R"("c")").insert(outline("One", R"("a","b")", R"("c")").size() - 1,
                                                     R"(,"waiting":[{"after":null,"id":"d","index":0,"sceneId":"s9"}])")},
      {"creations waiting for two scenes, one logged again for the other and one removed, and one scene made",
       {R"({"kind":"paragraph.created","id":"d","sceneId":"s9","index":0,"after":null})",
        R"({"kind":"paragraph.created","id":"e","sceneId":"s8","index":0,"after":null})",
        R"({"kind":"paragraph.created","id":"f","sceneId":"s9","index":1,"after":"d"})",
        R"({"kind":"paragraph.created","id":"d","sceneId":"s8","index":1,"after":"e"})",
        R"({"kind":"paragraph.removed","id":"e"})", R"({"kind":"scene.created","id":"s9","chapterId":"c2","index":0})"},
       outline("One", R"("a","b")", R"("c")", R"({"id":"s9","title":"","paragraphs":["f"]})")
           .insert(outline("One", R"("a","b")", R"("c")", R"({"id":"s9","title":"","paragraphs":["f"]})").size() - 1,
                   R"(,"waiting":[{"after":"e","id":"d","index":1,"sceneId":"s8"}])")},
      {"an entry of the oldest books, naming only its chapter",
       {R"({"kind":"paragraph.created","id":"d","chapterId":"c2","index":0})"},
       outline("One", R"("a","b")", R"("c")", R"({"id":"c2/opening","title":"","paragraphs":["d"]})")},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto db = db::create_book(dir.file("a.quirel"), "b-1", "A");
    ASSERT_TRUE(db) << db.error().text();
    std::vector<std::string> entries = kMade;
    entries.insert(entries.end(), c.more.begin(), c.more.end());
    insert_entries(*db, 1, entries);
    // Read by replaying the whole log, and through the outline kept beside it.
    auto head = log_head(*db);
    ASSERT_TRUE(head) << head.error().text();
    EXPECT_EQ(head->shape.dump(), c.shape) << c.name;
    // Versions enough that the outline is worth keeping.
    insert_entries(*db, static_cast<std::int64_t>(entries.size()) + 1, versions(1000));
    ASSERT_TRUE(book::keep_log_outline(*db)) << c.name;
    ASSERT_GE(kept_seq(*db), 0) << c.name;
    auto kept = log_head(*db);
    ASSERT_TRUE(kept) << kept.error().text();
    EXPECT_EQ(kept->shape.dump(), c.shape) << c.name << ", kept";
  }
}

// Opening costs the book, not its history: 10,000 more moves and cuts leave
// the head as it was, and what opening replays past the outline kept beside
// the log stays the size of the book.
TEST(LogHead, TheHeadIsBoundedByTheBookNotTheHistory) {
  testing::TempDir dir;
  auto db = db::create_book(dir.file("a.quirel"), "b-1", "A");
  ASSERT_TRUE(db) << db.error().text();
  std::int64_t seq = 0;
  auto append = [&](std::vector<std::string> texts) {
    Json batch = Json::array();
    for (auto& t : texts) {
      Json e = Json::parse(t);
      e["seq"] = ++seq;
      e["at"] = "2024-01-01T00:00:00.000Z";
      batch.push_back(std::move(e));
    }
    auto appended = book::append(*db, batch);
    ASSERT_TRUE(appended) << appended.error().text();
  };
  append(kMade);
  auto short_log = log_head(*db);
  ASSERT_TRUE(short_log);
  const std::string short_answer = log_head_json(std::move(*short_log)).dump();

  for (int round = 0; round < 5000 / 50; ++round) {
    std::vector<std::string> batch;
    for (int k = 0; k < 25; ++k) {
      batch.push_back(R"({"kind":"paragraph.moved","id":"b","sceneId":"s2","index":0,"after":null})");
      batch.push_back(R"({"kind":"paragraph.moved","id":"b","sceneId":"s1","index":1,"after":"a"})");
      batch.push_back(R"({"kind":"paragraph.removed","id":"c","sceneId":"s2","index":0})");
      batch.push_back(R"({"kind":"paragraph.created","id":"c","sceneId":"s2","index":0,"after":null,"text":"C.","parents":[]})");
    }
    append(batch);
  }
  ASSERT_EQ(seq, 7 + 10000);
  EXPECT_LE(seq - kept_seq(*db), 1000 + 100) << "replayed past the kept outline at opening";
  auto long_log = log_head(*db);
  ASSERT_TRUE(long_log);
  EXPECT_EQ(long_log->shape.dump(), outline("One", R"("a","b")", R"("c")"));
  std::string long_answer = log_head_json(std::move(*long_log)).dump();
  // The same but for the last seq.
  EXPECT_EQ(long_answer.size(), short_answer.size() + 4);
}

// Each paragraph's parents are kept beside the log with its outline, and
// opening reads them and only the creations logged after: read both ways, a
// log gives the same parents, in the order last made. An older version's
// kept state without parents, and damaged kept parents, are read from the log.
TEST(LogHead, KeptParentsAreTheWholeLogsReading) {
  using Parents = book::LogParents;
  struct Case {
    const char* name;
    std::vector<std::string> before, after;  // logged before the keeping, and after it
    Parents parents;
  } cases[] = {
      {"made, split and joined",
       {R"({"kind":"paragraph.created","id":"d","sceneId":"s1","index":2,"parents":["a"]})",
        R"({"kind":"paragraph.created","id":"e","sceneId":"s2","index":1,"parents":["a","b"]})"},
       {},
       {{"a", {}}, {"b", {}}, {"c", {}}, {"d", {"a"}}, {"e", {"a", "b"}}}},
      {"cut and put back after the keeping, and one made after it",
       {},
       {R"({"kind":"paragraph.removed","id":"b","sceneId":"s1","index":1})",
        R"({"kind":"paragraph.created","id":"b","sceneId":"s1","index":1,"parents":["c"]})",
        R"({"kind":"paragraph.created","id":"f","sceneId":"s2","index":0,"parents":["b"]})"},
       {{"a", {}}, {"c", {}}, {"b", {"c"}}, {"f", {"b"}}}},
      {"made again before the keeping and after it",
       {R"({"kind":"paragraph.removed","id":"b","sceneId":"s1","index":1})",
        R"({"kind":"paragraph.created","id":"b","sceneId":"s1","index":1,"parents":["a"]})"},
       {R"({"kind":"paragraph.created","id":"a","sceneId":"s1","index":0,"parents":["x"]})"},
       {{"c", {}}, {"b", {"a"}}, {"a", {"x"}}}},
      {"damaged creations have no parents",
       {R"({"kind":"paragraph.created","id":"d","parents":["a"],)", R"({"kind":"paragraph.created","id":"e","parents":[1,"a"]})"},
       {R"({"kind":"paragraph.created","id":"g","parents":["a"]} x)"},
       {{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}, {"e", {}}, {"g", {}}}},
  };
  // The kept state as this version writes it, as an older version wrote it,
  // damaged, and gone.
  const std::pair<const char*, const char*> ways[] = {
      {"kept", nullptr},
      {"kept without parents", "UPDATE meta SET v = json_remove(v, '$.parents') WHERE k = 'log_outline'"},
      {"parents not a list", R"(UPDATE meta SET v = json_set(v, '$.parents', json('{"a":[]}')) WHERE k = 'log_outline')"},
      {"a parent not text", R"(UPDATE meta SET v = json_set(v, '$.parents', json('[["a",[1]]]')) WHERE k = 'log_outline')"},
      {"a paragraph kept twice",
       R"(UPDATE meta SET v = json_set(v, '$.parents', json('[["a",[]],["a",[]]]')) WHERE k = 'log_outline')"},
      {"none kept", "DELETE FROM meta WHERE k = 'log_outline'"},
  };
  // A stored entry's kind and paragraph are read from its text, damaged or not.
  auto field = [](const std::string& text, const std::string& key) {
    auto at = text.find("\"" + key + "\":\"");
    if (at == std::string::npos) return std::string();
    at += key.size() + 4;
    return text.substr(at, text.find('"', at) - at);
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto db = db::create_book(dir.file("a.quirel"), "b-1", "A");
    ASSERT_TRUE(db) << db.error().text();
    auto insert = db->prepare("INSERT INTO log (seq, at, kind, paragraph_id, entry) VALUES (?1, 't', ?2, NULLIF(?3, ''), ?4)");
    ASSERT_TRUE(insert);
    std::int64_t seq = 0;
    auto log = [&](const std::vector<std::string>& entries) {
      ASSERT_TRUE(db->exec("BEGIN"));
      for (const auto& e : entries) {
        insert->reset();
        ASSERT_TRUE(insert->bind(1, ++seq).bind(2, field(e, "kind")).bind(3, field(e, "id")).bind(4, e).run()) << e;
      }
      ASSERT_TRUE(db->exec("COMMIT"));
    };
    log(kMade);
    log(c.before);
    log(versions(1000));
    ASSERT_TRUE(book::keep_log_outline(*db)) << c.name;
    ASSERT_EQ(kept_seq(*db), seq) << c.name;
    log(c.after);
    auto sound = log_head(*db);
    ASSERT_TRUE(sound) << sound.error().text();
    const std::string shape = sound->shape.dump();
    auto saved = db->prepare("SELECT v FROM meta WHERE k = 'log_outline'");
    ASSERT_TRUE(saved);
    auto row = saved->step();
    ASSERT_TRUE(row && *row);
    const std::string kept = saved->text(0);
    for (const auto& [way, change] : ways) {
      if (change) {
        ASSERT_TRUE(db->exec(change)) << way;
      }
      auto head = log_head(*db);
      ASSERT_TRUE(head) << head.error().text();
      EXPECT_EQ(head->parents, c.parents) << c.name << ", " << way;
      EXPECT_EQ(head->shape.dump(), shape) << c.name << ", " << way;
      auto put_back = db->prepare("INSERT OR REPLACE INTO meta (k, v) VALUES ('log_outline', ?1)");
      ASSERT_TRUE(put_back && put_back->bind(1, kept).run());
    }
    // What opening answers is what is kept, not a reading of the whole log.
    ASSERT_TRUE(db->exec(R"(UPDATE meta SET v = json_replace(v, '$.parents', json('[["kept",["only"]]]')) WHERE k = 'log_outline')"));
    auto head = log_head(*db);
    ASSERT_TRUE(head) << head.error().text();
    ASSERT_FALSE(head->parents.empty()) << c.name;
    EXPECT_EQ(head->parents.front(), (std::pair<std::string, std::vector<std::string>>{"kept", {"only"}})) << c.name;
  }
}

// A book of 1,007 entries (past the point where an outline is kept) written
// by a program that kept none.
void make_long_book_without_outline(const std::string& path) {
  auto db = db::create_book(path, "b-1", "A");
  ASSERT_TRUE(db) << db.error().text();
  insert_entries(*db, 1, kMade);
  insert_entries(*db, 8, versions(1000));
}

// A book kept by a program before the outline was kept beside its log is
// read from its log, and gets the outline at the next append, never at
// opening; entries written after it by a program that does not keep it, and
// a kept outline that is damaged, are read from the log.
TEST(LogHead, AnOutlineNotKeptOrLeftBehindIsReadFromTheLog) {
  testing::TempDir dir;
  std::string path = dir.file("a.quirel");
  ASSERT_NO_FATAL_FAILURE(make_long_book_without_outline(path));
  const std::string as_made = outline("One", R"("a","b")", R"("c")");
  auto open = [&](const std::string& want) {
    testing::Harness h;
    auto opened = h.call("book_open", {{"path", path}});
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.value["log"]["shape"].dump(), want);
  };
  open(as_made);
  {
    auto db = db::open_book_file(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(kept_seq(*db), -1) << "opening wrote the outline";
    ASSERT_TRUE(book::keep_log_outline(*db));
    EXPECT_EQ(kept_seq(*db), 1007);
    insert_entries(*db, 1008, {R"({"kind":"chapter.renamed","id":"c1","title":"Later"})"});
  }
  open(outline("Later", R"("a","b")", R"("c")"));
  {
    auto db = db::open_book_file(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(R"(UPDATE meta SET v = '{"seq":1008,"chapters":[{"id":"c1"}]}' WHERE k = 'log_outline')"));
  }
  open(outline("Later", R"("a","b")", R"("c")"));
}

// While another program reads the book (the sqlite3 tool, a backup script,
// holding a read transaction), a long book whose outline was never kept
// opens from its log, writing nothing, and gets the outline with the first
// entries appended once that program has gone.
TEST(LogHead, ABookWithoutAKeptOutlineOpensWhileAnotherProgramReadsIt) {
  testing::TempDir dir;
  std::string path = dir.file("a.quirel");
  ASSERT_NO_FATAL_FAILURE(make_long_book_without_outline(path));
  const std::string before = testing::file_bytes(path);
  testing::Harness h;
  {
    auto reader = db::Connection::open(path, SQLITE_OPEN_READONLY);
    ASSERT_TRUE(reader) << reader.error().text();
    ASSERT_TRUE(reader->exec("BEGIN; SELECT COUNT(*) FROM log;"));
    auto opened = h.call("book_open", {{"path", path}});
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.value["log"]["lastSeq"], 1007);
    EXPECT_EQ(opened.value["log"]["shape"].dump(), outline("One", R"("a","b")", R"("c")"));
    EXPECT_TRUE(testing::file_bytes(path) == before) << "opening wrote";
    ASSERT_TRUE(reader->exec("COMMIT"));
  }
  Json renamed = {{"seq", 1008}, {"at", "2024-01-01T00:00:00.000Z"}, {"kind", "chapter.renamed"},
                  {"id", "c1"},  {"title", "Later"}};
  auto appended = h.call("append_entries", {{"entries", Json::array({renamed})}});
  ASSERT_TRUE(appended.ok) << appended.error;
  auto db = db::Connection::open(path, SQLITE_OPEN_READONLY);
  ASSERT_TRUE(db);
  EXPECT_EQ(kept_seq(*db), 1008);
  auto head = log_head(*db);
  ASSERT_TRUE(head) << head.error().text();
  EXPECT_EQ(head->shape.dump(), outline("Later", R"("a","b")", R"("c")"));
}

}  // namespace
}  // namespace quirel
