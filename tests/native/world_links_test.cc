// Scene dates and places and paragraph links through the router, on a real
// book file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/router.h"
#include "support/db_fixture.h"
#include "support/harness.h"
#include "world/lore_tables.h"

namespace quirel {
namespace {

using testing::Harness;
using testing::rows_of;
using testing::TempDir;

// Fixture for the world label commands. Each test gets its own harness and its own folder, makes a
// book file there and opens it through the router. Tests then go two ways at the same book:
// commands through `h.call`, and plain SQL through `raw` and `query`, which shows what a command
// really left in the tables. `path` is built from `dir`, so `dir` has to stay declared before it.
struct WorldLinks : ::testing::Test {
  Harness h;
  TempDir dir;
  std::string path = dir.file("lore.quirel");

  // Create and open are separate commands, and the later helpers look the open book up as "main",
  // so a failure in either stops the test here.
  void SetUp() override {
    ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "Lore"}}).ok);
    auto opened = h.call("book_open", {{"path", path}});
    ASSERT_TRUE(opened.ok) << opened.error;
  }
  // Runs SQL on the open book without any command, to plant rows or tables that the commands
  // themselves would not write. An ASSERT here only leaves this helper; the calling test goes on.
  void raw(const std::string& sql) {
    auto guard = h.ctx.open.with_book("main");
    ASSERT_TRUE(guard);
    auto done = guard->db().exec(sql);
    ASSERT_TRUE(done) << done.error().text() << "\n" << sql;
  }
  // Answers the rows as text, with a NULL as "NULL" and a number in decimal, so expected values
  // are strings too. It returns a value, so it cannot use ASSERT; a book must already be open as
  // "main".
  std::vector<std::vector<std::string>> query(const std::string& sql) {
    auto guard = h.ctx.open.with_book("main");
    return rows_of(guard->db(), sql);
  }
  // Names of the tables and indexes the world labels made, sorted so they compare directly with
  // `kAllLoreObjects`. Leaving out `sqlite_%` drops the indexes SQLite makes by itself for a
  // primary key, whose names also contain the table's name.
  std::vector<std::string> lore_objects() {
    std::vector<std::string> names;
    for (auto& r : query("SELECT name FROM sqlite_master WHERE name LIKE '%lore%' AND name NOT LIKE 'sqlite_%' ORDER BY name")) names.push_back(r[0]);
    return names;
  }
  // Folds the outcome into one string, "ok" or the error text, so success and refusal are checked
  // by the same comparison.
  std::string set_scene(Json scene) {
    auto out = h.call("world_scene_set", {{"scene", std::move(scene)}});
    return out.ok ? "ok" : out.error;
  }
  std::string put_link(Json link) {
    auto out = h.call("world_link_put", {{"link", std::move(link)}});
    return out.ok ? "ok" : out.error;
  }
};

// A date in the shape the scene command takes. `at` is text, not a number: an integer there is
// refused as a wrong type. No calendar is given, which reads back as null.
Json when(const std::string& at, const std::string& world = "w") {
  return {{"world", world}, {"at", at}, {"precision", "day"}};
}

// The smallest link the command accepts. The members left out read back as empty texts, and `from`
// and `to` as null. `at` is kept as it comes, so other tests pass words such as "first" in place
// of a time.
Json link(const std::string& id, const std::string& at = "2024-01-01T00:00:00Z") {
  return {{"id", id}, {"paragraphId", "p1"}, {"how", "added"}, {"at", at}};
}

// In the order `ORDER BY name` gives, since the lists are compared element by element.
const std::vector<std::string> kAllLoreObjects = {"idx_lore_links_entry", "idx_lore_links_paragraph", "lore_links",
                                                  "lore_scenes"};

TEST_F(WorldLinks, ReadsMakeNoTablesAndTheFirstWriteMakesThemAll) {
  // The second round would meet any table that the first had left behind.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(h.call("world_scenes").value, OrderedJson::array());
    EXPECT_EQ(h.call("world_links").value, OrderedJson::array());
  }
  // Dropping an unknown link succeeds, and must not make the tables just to find nothing in them.
  EXPECT_TRUE(h.call("world_link_drop", {{"id", "nobody"}}).ok);
  EXPECT_TRUE(lore_objects().empty());
  // Even a write that only clears a scene.
  EXPECT_EQ(set_scene({{"sceneId", "s1"}, {"date", nullptr}, {"end", nullptr}, {"placeId", "   "}}), "ok");
  // A scene write makes the link table and its indexes as well, so the two kinds of label never
  // exist one without the other after a write through the commands.
  EXPECT_EQ(lore_objects(), kAllLoreObjects);
  // Labels: no history.
  EXPECT_EQ(query("SELECT count(*) FROM log")[0][0], "0");
}

TEST_F(WorldLinks, DatedPlacedSceneReadsBackExactly) {
  // The text is tidied before it is stored: " +42 " becomes 42, " x " becomes "x", and an empty
  // calendar becomes null.
  Json date = when(" +42 ");
  date["calendar"] = "";
  EXPECT_EQ(set_scene({{"sceneId", "s1"}, {"date", date}, {"end", nullptr}, {"placeId", " x "}}), "ok");
  EXPECT_EQ(h.call("world_scenes").value.dump(),
            R"([{"sceneId":"s1","date":{"world":"w","at":"42","precision":"day","calendar":null},"end":null,"placeId":"x"}])");
  // `typeof` tells a stored integer from the text '42', which would look the same in the first
  // column. The calendar is a real NULL, not an empty text.
  EXPECT_EQ(query("SELECT date_at, typeof(date_at), date_calendar FROM lore_scenes"),
            (std::vector<std::vector<std::string>>{{"42", "integer", "NULL"}}));
}

TEST_F(WorldLinks, SceneWritesReplaceTheWholeRowAndKeepOnlyTheStartsWorld) {
  // The start is the lowest 64-bit value, which must come back digit for digit. The end names
  // another world, "moon", but reads back as "sun": a row holds one world, the start's, while
  // precision and calendar are kept for each date.
  Json date = when("-9223372036854775808", "sun");
  date["calendar"] = "shire";
  Json end = when("10", "moon");
  end["calendar"] = "elves";
  end["precision"] = "year";
  EXPECT_EQ(set_scene({{"sceneId", "s1"}, {"date", date}, {"end", end}, {"placeId", "inn"}}), "ok");
  EXPECT_EQ(h.call("world_scenes").value[0].dump(),
            R"({"sceneId":"s1","date":{"world":"sun","at":"-9223372036854775808","precision":"day","calendar":"shire"},)"
            R"("end":{"world":"sun","at":"10","precision":"year","calendar":"elves"},"placeId":"inn"})");
  // A new start without an end or place leaves neither.
  EXPECT_EQ(set_scene({{"sceneId", "s1"}, {"date", when("5")}, {"placeId", ""}}), "ok");
  EXPECT_EQ(h.call("world_scenes").value[0].dump(),
            R"({"sceneId":"s1","date":{"world":"w","at":"5","precision":"day","calendar":null},"end":null,"placeId":""})");
  // A place alone keeps a row with no date.
  EXPECT_EQ(set_scene({{"sceneId", "s2"}, {"placeId", "road"}}), "ok");
  EXPECT_EQ(query("SELECT scene_id, date_world, date_at FROM lore_scenes WHERE scene_id = 's2'"),
            (std::vector<std::vector<std::string>>{{"s2", "NULL", "NULL"}}));
}

// Calls the parser directly, without a router or a table. Both ends of the signed 64-bit range
// pass and one step beyond either is refused, not clamped. Blanks around the number are trimmed,
// also the Unicode ones: the third case has an em space before -7 and a no-break space after it.
// One sign is allowed, and only ASCII digits count.
TEST_F(WorldLinks, DateTextsAreCheckedAsSigned64BitDecimals) {
  struct Case {
    std::string at;
    bool ok;
    std::int64_t value;
  } cases[] = {
      {"42", true, 42},
      {" +42 ", true, 42},
      {"\xE2\x80\x83-7\xC2\xA0", true, -7},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"4.2", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"+-1", false, 0},
      {"1e3", false, 0},
      {"\xD9\xA4\xD9\xA2", false, 0},  // Arabic-Indic digits
  };
  for (const Case& c : cases) {
    auto got = world::parse_when_at(c.at);
    ASSERT_EQ(got.ok(), c.ok) << c.at;
    if (c.ok) {
      EXPECT_EQ(got.value(), c.value) << c.at;
    } else {
      // The refusal quotes the text between curly quotes, so the empty case yields two quotes with
      // nothing between them.
      EXPECT_EQ(got.error().text(), "\u201c" + c.at + "\u201d is not a valid date.");
    }
  }
}

// Pins which refusal wins when several apply: the shape of the arguments, a missing ID, an end
// without a start, the start's text, the end's text, and last whether a book is open. Each scene
// is sent to a harness with a book and to one without.
TEST_F(WorldLinks, SceneRefusalsComeInOrder) {
  Harness bookless;
  Json end_only = {{"sceneId", "s"}, {"date", nullptr}, {"end", when("1")}, {"placeId", ""}};
  // Both dates are bad and only "x" is reported, so the start is parsed before the end.
  Json bad_start = {{"sceneId", "s"}, {"date", when("x")}, {"end", when("y")}, {"placeId", ""}};
  Json bad_end = {{"sceneId", "s"}, {"date", when("1")}, {"end", when("y")}, {"placeId", ""}};
  // The two answers differ only for the ID of two blanks. It is not empty, so it passes the ID
  // check, and nothing but the missing book can stop it.
  struct Case {
    Json scene;
    std::string with_book, without_book;
  } cases[] = {
      {{{"sceneId", ""}, {"end", when("x")}, {"placeId", ""}}, "Scene has no ID.", "Scene has no ID."},
      {end_only, "Set a start date before an end date.", "Set a start date before an end date."},
      {bad_start, "\u201cx\u201d is not a valid date.", "\u201cx\u201d is not a valid date."},
      {bad_end, "\u201cy\u201d is not a valid date.", "\u201cy\u201d is not a valid date."},
      {{{"sceneId", "  "}, {"placeId", ""}}, "ok", "No book open."},
      {{{"sceneId", "s"}, {"date", {{"world", "w"}, {"at", 42}, {"precision", "day"}}}, {"placeId", ""}},
       "invalid args `scene` for command `world_scene_set`: invalid type: integer `42`, expected a string",
       "invalid args `scene` for command `world_scene_set`: invalid type: integer `42`, expected a string"},
      {{{"sceneId", "s"}}, "invalid args `scene` for command `world_scene_set`: missing field `placeId`",
       "invalid args `scene` for command `world_scene_set`: missing field `placeId`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set_scene(c.scene), c.with_book) << c.scene.dump();
    auto out = bookless.call("world_scene_set", {{"scene", c.scene}});
    EXPECT_EQ(out.ok ? "ok" : out.error, c.without_book) << c.scene.dump();
  }
  for (const char* read : {"world_scenes", "world_links"}) EXPECT_EQ(bookless.call(read).error, "No book open.");
}

TEST_F(WorldLinks, OlderSceneTableReadsWithoutCalendarsAndIsExtendedByTheNextWrite) {
  // A table without the two calendar columns. The row 'old' has no precision for its start and an
  // empty one for its end; 'nodate' has numbers and precisions but no world.
  raw("CREATE TABLE lore_scenes (scene_id TEXT PRIMARY KEY, date_world TEXT, date_at INTEGER, date_precision TEXT,"
      " end_at INTEGER, end_precision TEXT, place_id TEXT NOT NULL DEFAULT '');"
      "INSERT INTO lore_scenes VALUES ('old', 'w', 3, NULL, 9, '', '');"
      "INSERT INTO lore_scenes VALUES ('nodate', NULL, 3, 'day', 9, 'day', 'p');");
  // A NULL precision reads as "day", while an empty one stays empty. Without a world neither date
  // is answered, although both numbers are there.
  const std::string old_answer =
      R"([{"sceneId":"old","date":{"world":"w","at":"3","precision":"day","calendar":null},)"
      R"("end":{"world":"w","at":"9","precision":"","calendar":null},"placeId":""},)"
      R"({"sceneId":"nodate","date":null,"end":null,"placeId":"p"}])";
  EXPECT_EQ(h.call("world_scenes").value.dump(), old_answer);
  // Reading left the table as it was; this write adds the two calendar columns, and must keep the
  // rows already stored.
  EXPECT_EQ(set_scene({{"sceneId", "new"}, {"placeId", "x"}}), "ok");
  EXPECT_EQ(query("SELECT count(*) FROM pragma_table_info('lore_scenes') WHERE name LIKE '%calendar'")[0][0], "2");
  auto after = h.call("world_scenes").value;
  // The new scene comes third. Without it the answer must match the one from before the columns
  // were added, byte for byte.
  after.erase(2);
  EXPECT_EQ(after.dump(), old_answer);
}

TEST_F(WorldLinks, AWrongStorageClassFailsTheWholeRead) {
  // Untyped columns keep what is put in them.
  for (const char* bad : {"INSERT INTO lore_scenes VALUES ('s', 5, 1, 'day', NULL, NULL, '', NULL, NULL)",
                          "INSERT INTO lore_scenes VALUES ('s', x'00', 1, 'day', NULL, NULL, '', NULL, NULL)",
                          "INSERT INTO lore_scenes VALUES (NULL, 'w', 1, 'day', NULL, NULL, '', NULL, NULL)",
                          "INSERT INTO lore_scenes VALUES ('s', 'w', '1', 'day', NULL, NULL, '', NULL, NULL)"}) {
    // Columns without a declared type do not convert, so '1' stays a text; an INTEGER column would
    // turn it into 1 and hide the case. The good row shows that one bad row costs the whole
    // answer, not just itself.
    raw("DROP TABLE IF EXISTS lore_scenes; CREATE TABLE lore_scenes (scene_id, date_world, date_at, date_precision,"
        " end_at, end_precision, place_id, date_calendar, end_calendar);"
        "INSERT INTO lore_scenes VALUES ('fine', 'w', 1, 'day', NULL, NULL, '', NULL, NULL);");
    raw(bad);
    auto out = h.call("world_scenes");
    EXPECT_FALSE(out.ok) << bad;
    EXPECT_NE(out.error.find("Invalid column type"), std::string::npos) << out.error;
  }
  // The same strictness for links: 1.5 in `from_at` is stored as a REAL and is not rounded to an
  // integer.
  raw("CREATE TABLE lore_links (id, paragraph_id, entry_id, how, from_at, to_at, quote, before_text, after_text, at);"
      "INSERT INTO lore_links VALUES ('l', 'p', '', 'added', 1.5, NULL, '', '', '', 'now');");
  EXPECT_FALSE(h.call("world_links").ok);
}

TEST_F(WorldLinks, LinksKeepTheirFirstTimeAndPlace) {
  EXPECT_EQ(put_link(link("a", "first")), "ok");
  // `extra` is not a member of a link; it is ignored, not refused.
  Json full = {{"id", "b"}, {"paragraphId", "p2"}, {"entryId", "e"}, {"how", "dismissed"}, {"from", 3},
               {"to", 9},   {"quote", "<b>Ann</b>"}, {"before", "x"}, {"after", "y"},   {"at", "t"},  {"extra", 1}};
  EXPECT_EQ(put_link(full), "ok");
  // Putting a known ID again replaces its other members but not its time: `entryId` and `from`
  // change, `at` stays "first", and "a" still comes before "b".
  Json again = link("a", "second");
  again["entryId"] = "e2";
  again["from"] = -4;
  EXPECT_EQ(put_link(again), "ok");
  EXPECT_EQ(h.call("world_links").value.dump(),
            R"([{"id":"a","paragraphId":"p1","entryId":"e2","how":"added","from":-4,"to":null,"quote":"","before":"","after":"","at":"first"},)"
            R"({"id":"b","paragraphId":"p2","entryId":"e","how":"dismissed","from":3,"to":9,"quote":"<b>Ann</b>","before":"x","after":"y","at":"t"}])");
  EXPECT_TRUE(h.call("world_link_drop", {{"id", "a"}}).ok);
  // A second drop of the same ID finds nothing and still succeeds, so repeating it does no harm.
  EXPECT_TRUE(h.call("world_link_drop", {{"id", "a"}}).ok);
  EXPECT_EQ(h.call("world_links").value.size(), 1u);
  // A row another program wrote with another kind is answered as stored.
  raw("INSERT INTO lore_links (id, paragraph_id, how, at) VALUES ('c', 'p', 'Other', 'now')");
  // The kind is checked when a link is put, not when it is read, so the unknown 'Other' comes
  // through. After the drop of "a" this row is at index 1.
  EXPECT_EQ(h.call("world_links").value[1]["how"], "Other");
  EXPECT_EQ(query("SELECT count(*) FROM log")[0][0], "0");
}

TEST_F(WorldLinks, LinkRefusals) {
  // Each of these links has one thing wrong. The kind is compared exactly, without trimming or
  // folding case, unlike a scene's place, which is trimmed.
  Json fraction = link("a");
  fraction["from"] = 1.5;
  Json no_para = link("a");
  no_para["paragraphId"] = "";
  Json capital = link("a");
  capital["how"] = "Added";
  Json spaced = link("a");
  spaced["how"] = " added";
  EXPECT_EQ(put_link(fraction),
            "invalid args `link` for command `world_link_put`: invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(put_link(link("")), "Link has no ID or paragraph.");
  EXPECT_EQ(put_link(no_para), "Link has no ID or paragraph.");
  EXPECT_EQ(put_link(capital), "Unknown link type: \u201c" "Added\u201d.");
  EXPECT_EQ(put_link(spaced), "Unknown link type: \u201c added\u201d.");
  EXPECT_EQ(put_link({{"id", "a"}, {"paragraphId", "p"}, {"how", "added"}}),
            "invalid args `link` for command `world_link_put`: missing field `at`");
  // A refused put leaves no tables, because the checks come before the tables are made.
  EXPECT_TRUE(lore_objects().empty());

  // Links check in another order than scenes: the missing book is reported before the empty ID. A
  // wrong argument type still comes first, as the last call shows.
  Harness bookless;
  EXPECT_EQ(bookless.call("world_link_put", {{"link", link("")}}).error, "No book open.");
  EXPECT_EQ(bookless.call("world_link_drop", {{"id", "a"}}).error, "No book open.");
  EXPECT_EQ(bookless.call("world_link_drop", {{"id", 3}}).error,
            "invalid args `id` for command `world_link_drop`: invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace quirel
