/*
 * Follows reading marks through three layers: the table operations on a bare connection, the
 * reading of a mark from JSON, and the commands a window calls. The table cases share a fixture
 * that makes a new book file for each test. The command cases go through Harness, where a book has
 * to be created and opened before a mark can be saved. Error texts are compared whole, so a change
 * of wording breaks these cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/read_marks.h"
#include "commands/router.h"
#include "db/book_file.h"
#include "support/db_fixture.h"
#include "support/harness.h"

namespace quirel {
namespace {

using testing::Harness;
using testing::rows_of;
using testing::TempDir;

// The paragraph id follows from the mark's own, so "m" sits in "p-m". The time is fixed, and
// fields not set here keep ReadMark's defaults.
ReadMark mark(std::string id, std::int64_t at_seq, std::string note = "") {
  ReadMark m;
  m.id = std::move(id);
  m.paragraph_id = "p-" + m.id;
  m.at = "2024-06-01T00:00:00.000Z";
  m.at_seq = at_seq;
  m.note = std::move(note);
  return m;
}

// base is taken by value, so the caller's object stays as it was. A key in extra replaces the same
// key in base.
Json with(Json base, const Json& extra) {
  base.update(extra);
  return base;
}

std::vector<std::string> ids(const std::vector<ReadMark>& marks) {
  std::vector<std::string> out;
  for (const auto& m : marks) out.push_back(m.id);
  return out;
}

// The table operations take a bare connection, as a reading copy's would be.
struct Table : ::testing::Test {
  // Members are destroyed in reverse order, so db goes before the folder its file lies in.
  TempDir dir;
  db::Connection db;
  void SetUp() override {
    auto made = db::create_book(dir.file("marks.quirel"), "book", "Marks");
    ASSERT_TRUE(made) << made.error().text();
    db = std::move(*made);
  }
};

// A place carried into another paragraph is written with that paragraph: the
// offsets mean nothing beside the one the mark was made in.
TEST_F(Table, UpsertKeepsTheFirstTimeAndSeqAndTakesTheParagraphWithThePlace) {
  // A book fresh from create_book already has the marks table, so this is an empty list and not an
  // error.
  EXPECT_TRUE(list_read_marks(db)->empty());
  ReadMark first = mark("m", 4, "first");
  first.from = 1;
  first.to = 3;
  ASSERT_TRUE(put_read_mark(db, first));

  // The same id makes this an update of the first row. Its at_seq of 9 and its time in 2030 must
  // be dropped, while the rest replaces what was there.
  ReadMark second = mark("m", 9, "second");
  second.paragraph_id = "elsewhere";
  second.at = "2030-01-01T00:00:00.000Z";
  second.by = "Ann";
  second.pass = "2";
  second.done = true;
  second.kind = "replace";
  // Going from 1 to nothing shows that an absent offset clears the stored one instead of leaving
  // it.
  second.from = std::nullopt;
  second.to = 5;
  second.quote = "q";
  second.text = "t";
  second.before = "b";
  second.after = "a";
  ASSERT_TRUE(put_read_mark(db, second));

  // Built from the second mark with only the two kept fields put back, so at_seq is 4 again.
  // Comparing whole marks then covers the other fields in one check.
  ReadMark expected = second;
  expected.at = first.at;
  expected.at_seq = first.at_seq;
  auto marks = list_read_marks(db);
  ASSERT_TRUE(marks);
  ASSERT_EQ(marks->size(), 1u);
  EXPECT_EQ((*marks)[0], expected);
  // Reads the columns directly, because a fault shared by writing and listing would cancel out
  // above. The cleared offset shows as NULL and done as 1.
  EXPECT_EQ(rows_of(db, "SELECT paragraph_id, from_at, to_at, done FROM reading_marks"),
            (std::vector<std::vector<std::string>>{{"elsewhere", "NULL", "5", "1"}}));
}

TEST_F(Table, OrderIsAtSeqThenFirstInsertion) {
  // "b" and "c" tie at 2, and "b" went in first, so it stays ahead. "d" was put in last but leads
  // with the lowest at_seq.
  for (auto m : {mark("b", 2), mark("a", 1), mark("c", 2), mark("d", 0)}) ASSERT_TRUE(put_read_mark(db, m));
  // Saving "b" again keeps its place among the equal at_seq.
  ASSERT_TRUE(put_read_mark(db, mark("b", 2, "again")));
  EXPECT_EQ(ids(list_read_marks(db).value()), (std::vector<std::string>{"d", "a", "b", "c"}));

  ASSERT_TRUE(delete_read_mark(db, "a"));
  // Deleting an id that is not in the table succeeds, so a caller need not look for it first.
  ASSERT_TRUE(delete_read_mark(db, "never-there"));
  EXPECT_EQ(ids(list_read_marks(db).value()), (std::vector<std::string>{"d", "b", "c"}));
}

TEST_F(Table, AnUnreadableRowFailsTheWholeList) {
  ASSERT_TRUE(put_read_mark(db, mark("good", 0)));
  // Goes around put_read_mark to plant text in done. SQLite accepts text in a column declared with
  // another type unless the table is strict, so the fault only shows on reading.
  ASSERT_TRUE(db.exec("INSERT INTO reading_marks (id, paragraph_id, at, at_seq, done) VALUES ('bad', 'p', 't', 1, 'yes')"));
  auto marks = list_read_marks(db);
  // One bad row costs the good one as well, since no partial list is returned. The index in the
  // text counts from zero, so 5 is the sixth column read.
  ASSERT_FALSE(marks);
  EXPECT_EQ(marks.error().text(), "Invalid column type Text at index: 5, name: done");
}

TEST_F(Table, AMissingTableIsTheEnginesError) {
  ASSERT_TRUE(db.exec("DROP TABLE reading_marks"));
  EXPECT_EQ(list_read_marks(db).error().text(), "no such table: reading_marks");
  EXPECT_FALSE(put_read_mark(db, mark("m", 0)));
  EXPECT_FALSE(delete_read_mark(db, "m"));
}

TEST(ReadMarkJson, DefaultsAndRefusals) {
  // followed is no field of a mark, and it is passed over rather than refused.
  auto plain = read_mark_json(Json{{"id", "m"}, {"paragraphId", "p"}, {"at", "t"}, {"followed", true}});
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_EQ(plain->kind, "note");
  EXPECT_FALSE(plain->done);
  EXPECT_EQ(plain->at_seq, 0);
  EXPECT_FALSE(plain->from);
  EXPECT_FALSE(plain->to);
  EXPECT_EQ(plain->note, "");

  const Json base = {{"id", "m"}, {"paragraphId", "p"}, {"at", "t"}};
  // Required keys are looked for in the order id, paragraphId, at, so an empty object is told
  // about id. A null is a wrong type for a string, not a missing key. atSeq refuses 1.5 and also
  // 9223372036854775808, which is one past the largest int64.
  struct Case {
    Json value;
    std::string error;
  } cases[] = {
      {{{"paragraphId", "p"}, {"at", "t"}}, "missing field `id`"},
      {Json::object(), "missing field `id`"},
      {{{"id", "m"}}, "missing field `paragraphId`"},
      {{{"id", "m"}, {"paragraphId", "p"}}, "missing field `at`"},
      {{{"id", "m"}, {"paragraphId", "p"}, {"at", nullptr}}, "invalid type: null, expected a string"},
      {with(base, {{"note", nullptr}}), "invalid type: null, expected a string"},
      {with(base, {{"done", 1}}), "invalid type: integer `1`, expected a boolean"},
      {with(base, {{"atSeq", 1.5}}), "invalid type: floating point `1.5`, expected i64"},
      {with(base, {{"atSeq", 9223372036854775808ull}}),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {with(base, {{"from", "3"}}), "invalid type: string \"3\", expected i64"},
      {Json::array({"m", "p"}), "invalid type: sequence, expected struct ReadMark"},
  };
  for (const auto& c : cases) {
    auto read = read_mark_json(c.value);
    ASSERT_FALSE(read) << c.value.dump();
    EXPECT_EQ(read.error().text(), c.error) << c.value.dump();
  }
  // null is accepted for from, unlike for note or at, and reads as no offset.
  auto extremes = read_mark_json(with(base, {{"atSeq", INT64_MIN}, {"from", nullptr}, {"to", 5}}));
  ASSERT_TRUE(extremes);
  EXPECT_EQ(extremes->at_seq, INT64_MIN);
  EXPECT_FALSE(extremes->from);
  EXPECT_EQ(extremes->to, 5);
}

TEST(ReadingMarkCommands, ArgumentsAreCheckedBeforeTheBook) {
  // No book is opened in this case, so the error shows which check ran first. A mark without at is
  // refused for that, and a complete one gets as far as the missing book.
  Harness h;
  EXPECT_EQ(h.call("save_reading_mark", {{"mark", {{"id", "m"}, {"paragraphId", "p"}}}}).error,
            "invalid args `mark` for command `save_reading_mark`: missing field `at`");
  EXPECT_EQ(h.call("save_reading_mark").error,
            "invalid args `mark` for command `save_reading_mark`: command save_reading_mark missing required key mark");
  EXPECT_EQ(h.call("clear_reading_mark", {{"id", nullptr}}).error,
            "invalid args `id` for command `clear_reading_mark`: invalid type: null, expected a string");
  EXPECT_EQ(h.call("save_reading_mark", {{"mark", {{"id", "m"}, {"paragraphId", "p"}, {"at", "t"}}}}).error,
            "No book open.");
  EXPECT_EQ(h.call("clear_reading_mark", {{"id", "m"}}).error, "No book open.");
  EXPECT_EQ(h.call("reading_marks").error, "No book open.");
}

TEST(ReadingMarkCommands, SaveReadAndClearThroughTheWindowsBook) {
  Harness h;
  TempDir dir;
  std::string path = dir.file("marked.quirel");
  ASSERT_TRUE(h.call("book_create", {{"path", path}, {"title", "Marked"}}).ok);
  ASSERT_TRUE(h.call("book_open", {{"path", path}}).ok);
  EXPECT_EQ(h.call("reading_marks").value.dump(), "[]");

  // note, by, pass and text are left out here and must come back as empty strings.
  auto saved = h.call("save_reading_mark", {{"mark",
                                             {{"id", "m1"},
                                              {"paragraphId", "p1"},
                                              {"at", "2024-06-01T00:00:00.000Z"},
                                              {"atSeq", 7},
                                              {"done", true},
                                              {"kind", "delete"},
                                              {"from", 2},
                                              {"to", 6},
                                              {"quote", "dark"},
                                              {"before", "The "},
                                              {"after", " night"}}}});
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_TRUE(saved.value.is_null());
  // Saved second, but its atSeq defaults to 0, so it is listed ahead of m1 with 7.
  ASSERT_TRUE(h.call("save_reading_mark", {{"mark", {{"id", "m0"}, {"paragraphId", "p0"}, {"at", "t"}}}}).ok);

  auto marks = h.call("reading_marks");
  ASSERT_TRUE(marks.ok) << marks.error;
  // Comparing the dumped text fixes the order of the keys as well as their values, and shows
  // absent offsets written as null rather than left out.
  EXPECT_EQ(marks.value.dump(),
            R"([{"id":"m0","paragraphId":"p0","note":"","by":"","pass":"","done":false,"at":"t","atSeq":0,)"
            R"("kind":"note","from":null,"to":null,"quote":"","text":"","before":"","after":""},)"
            R"({"id":"m1","paragraphId":"p1","note":"","by":"","pass":"","done":true,"at":"2024-06-01T00:00:00.000Z",)"
            R"("atSeq":7,"kind":"delete","from":2,"to":6,"quote":"dark","text":"","before":"The ","after":" night"}])");

  auto cleared = h.call("clear_reading_mark", {{"id", "m0"}});
  ASSERT_TRUE(cleared.ok) << cleared.error;
  EXPECT_TRUE(cleared.value.is_null());
  EXPECT_TRUE(h.call("clear_reading_mark", {{"id", "m0"}}).ok);
  EXPECT_EQ(h.call("reading_marks").value.size(), 1u);
  // Reads by path instead of through the window's connection, so the saved mark must already be
  // committed to the file.
  EXPECT_EQ(rows_of(path, "SELECT id, who, from_at, to_at FROM reading_marks"),
            (std::vector<std::vector<std::string>>{{"m1", "", "2", "6"}}));

  OrderedJson answer = OrderedJson::object();
  answer["path"] = "x";
  // The field is added to an object that already holds path, which must stay first. marks was
  // fetched before m0 was cleared, so its entry 1 is the mark that remains.
  write_marks_field(answer, list_read_marks(h.ctx.open.with_book("main")->db()).value());
  EXPECT_EQ(answer.begin().key(), "path");
  EXPECT_EQ(answer["marks"], OrderedJson::array({marks.value[1]}));
}

}  // namespace
}  // namespace quirel
