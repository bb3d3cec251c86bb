/*
 * Keeps reading marks in the `reading_marks` table and turns them to and from JSON. A mark
 * arriving as JSON becomes a ReadMark through read_mark_json, which put_read_mark inserts or
 * updates by id; list_read_marks brings the rows back through read_mark_from_row, and
 * write_marks_field puts such a list into an answer. The SQL texts, the bind calls and the column
 * reads are tied together by position alone, so a new column must be added to all of them in step.
 * Nothing is cached here: each database call prepares its own statement on the connection it is
 * given.
 */
#include "book/read_marks.h"

#include "book/load.h"

namespace quirel {

namespace {

// The column order is what read_mark_from_row counts on. Marks sharing an at_seq fall back to
// rowid, which an update through kPutSql keeps, so an edited mark holds its place in the list.
constexpr std::string_view kListSql =
    "SELECT id, paragraph_id, note, who, pass, done, at, at_seq,\n"
    "       kind, from_at, to_at, quote, text, before_text, after_text\n"
    "FROM reading_marks ORDER BY at_seq, rowid";

// The first write of an id fixes at and at_seq, so the update leaves those
// two alone. The paragraph goes with the place: offsets are measured on one
// paragraph's words, and a place written beside another's would be read
// there on reopening.
constexpr std::string_view kPutSql =
    "INSERT INTO reading_marks\n"
    "  (id, paragraph_id, note, who, pass, done, at, at_seq,\n"
    "   kind, from_at, to_at, quote, text, before_text, after_text)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "  paragraph_id = ?2, note = ?3, who = ?4, pass = ?5, done = ?6,\n"
    "  kind = ?9, from_at = ?10, to_at = ?11, quote = ?12, text = ?13,\n"
    "  before_text = ?14, after_text = ?15";

constexpr std::string_view kDeleteSql = "DELETE FROM reading_marks WHERE id = ?1";

// An absent offset is stored as NULL, which keeps it distinct from offset 0.
void bind_optional(db::Statement& st, int index, const std::optional<std::int64_t>& value) {
  if (value) {
    st.bind(index, *value);
  } else {
    st.bind_null(index);
  }
}

// The reader's description alone; read_mark_arg names the key and command.
Error fault(std::string reason) { return Error::message(std::move(reason)); }

Status read_text(const Json& value, std::string& out) {
  QUIREL_ASSIGN(out, text_of(value));
  return {};
}

// Null clears the value; a number that whole_number refuses returns its error from here.
Status read_optional_int(const Json& value, std::optional<std::int64_t>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  QUIREL_ASSIGN(out, whole_number(value));
  return {};
}

}  // namespace

// `row` must stand on a row with the columns in kListSql's order. Columns count from 0 and
// kPutSql's parameters from 1, so `quote` is column 11 here and parameter 12 there.
Result<ReadMark> read_mark_from_row(const db::Statement& row) {
  ReadMark m;
  QUIREL_ASSIGN(m.id, row.text_value(0));
  QUIREL_ASSIGN(m.paragraph_id, row.text_value(1));
  QUIREL_ASSIGN(m.note, row.text_value(2));
  QUIREL_ASSIGN(m.by, row.text_value(3));
  QUIREL_ASSIGN(m.pass, row.text_value(4));
  QUIREL_ASSIGN(std::int64_t done, row.int_value(5));
  m.done = done != 0;
  QUIREL_ASSIGN(m.at, row.text_value(6));
  QUIREL_ASSIGN(m.at_seq, row.int_value(7));
  QUIREL_ASSIGN(m.kind, row.text_value(8));
  QUIREL_ASSIGN(m.from, row.optional_int_value(9));
  QUIREL_ASSIGN(m.to, row.optional_int_value(10));
  QUIREL_ASSIGN(m.quote, row.text_value(11));
  QUIREL_ASSIGN(m.text, row.text_value(12));
  QUIREL_ASSIGN(m.before, row.text_value(13));
  QUIREL_ASSIGN(m.after, row.text_value(14));
  return m;
}

// One unreadable row fails the whole list; the marks gathered before it are not returned.
Result<std::vector<ReadMark>> list_read_marks(db::Connection& db) {
  QUIREL_ASSIGN(auto st, db.prepare(kListSql));
  std::vector<ReadMark> marks;
  for (;;) {
    QUIREL_ASSIGN(bool row, st.step());
    if (!row) break;
    QUIREL_ASSIGN(auto mark, read_mark_from_row(st));
    marks.push_back(std::move(mark));
  }
  return marks;
}

// For an id already stored, `at` and `at_seq` are bound but have no effect: putting at_seq 9 over
// a row holding 5 leaves 5, so `m` can differ from what the next listing gives.
Status put_read_mark(db::Connection& db, const ReadMark& m) {
  QUIREL_ASSIGN(auto st, db.prepare(kPutSql));
  st.bind(1, m.id).bind(2, m.paragraph_id).bind(3, m.note).bind(4, m.by).bind(5, m.pass);
  st.bind(6, m.done ? 1 : 0).bind(7, m.at).bind(8, m.at_seq).bind(9, m.kind);
  bind_optional(st, 10, m.from);
  bind_optional(st, 11, m.to);
  st.bind(12, m.quote).bind(13, m.text).bind(14, m.before).bind(15, m.after);
  return st.run();
}

// An id the table does not hold matches no row, which SQLite does not count as an error.
Status delete_read_mark(db::Connection& db, const std::string& id) {
  QUIREL_ASSIGN(auto st, db.prepare(kDeleteSql));
  st.bind(1, id);
  return st.run();
}

Result<ReadMark> read_mark_json(const Json& value) {
  if (!value.is_object()) return fault(wrong_type(value, "struct ReadMark"));
  ReadMark m;
  bool has_id = false, has_paragraph = false, has_at = false;
  // Members are matched by exact key; any other member is ignored.
  for (const auto& [key, v] : value.items()) {
    // Stays a success for an ignored key, and for `done` and `atSeq`, whose branches return their
    // own errors.
    Status read;
    if (key == "id") {
      read = read_text(v, m.id);
      has_id = true;
    } else if (key == "paragraphId") {
      read = read_text(v, m.paragraph_id);
      has_paragraph = true;
    } else if (key == "note") {
      read = read_text(v, m.note);
    } else if (key == "by") {
      read = read_text(v, m.by);
    } else if (key == "pass") {
      read = read_text(v, m.pass);
    } else if (key == "done") {
      if (!v.is_boolean()) return fault(wrong_type(v, "a boolean"));
      m.done = v.get<bool>();
    } else if (key == "at") {
      read = read_text(v, m.at);
      has_at = true;
    } else if (key == "atSeq") {
      QUIREL_ASSIGN(m.at_seq, whole_number(v));
    } else if (key == "kind") {
      read = read_text(v, m.kind);
    } else if (key == "from") {
      read = read_optional_int(v, m.from);
    } else if (key == "to") {
      read = read_optional_int(v, m.to);
    } else if (key == "quote") {
      read = read_text(v, m.quote);
    } else if (key == "text") {
      read = read_text(v, m.text);
    } else if (key == "before") {
      read = read_text(v, m.before);
    } else if (key == "after") {
      read = read_text(v, m.after);
    }
    QUIREL_TRY(read);
  }
  // Checked after the loop, so a badly typed member is reported ahead of a missing one. The flags
  // record presence, not content: an empty text is not mistaken for a missing field.
  if (!has_id) return fault("missing field `id`");
  if (!has_paragraph) return fault("missing field `paragraphId`");
  if (!has_at) return fault("missing field `at`");
  return m;
}

// Uses the same keys read_mark_json matches. Members come out in the order assigned here, and an
// absent `from` or `to` is written as null, which read_optional_int takes back as absent.
OrderedJson read_mark_json_value(const ReadMark& m) {
  auto optional = [](const std::optional<std::int64_t>& v) { return v ? OrderedJson(*v) : OrderedJson(nullptr); };
  OrderedJson o = OrderedJson::object();
  o["id"] = m.id;
  o["paragraphId"] = m.paragraph_id;
  o["note"] = m.note;
  o["by"] = m.by;
  o["pass"] = m.pass;
  o["done"] = m.done;
  o["at"] = m.at;
  o["atSeq"] = m.at_seq;
  o["kind"] = m.kind;
  o["from"] = optional(m.from);
  o["to"] = optional(m.to);
  o["quote"] = m.quote;
  o["text"] = m.text;
  o["before"] = m.before;
  o["after"] = m.after;
  return o;
}

// Starting from an explicit array makes no marks come out as [] instead of null.
OrderedJson write_read_marks(const std::vector<ReadMark>& marks) {
  OrderedJson list = OrderedJson::array();
  for (const ReadMark& m : marks) list.push_back(read_mark_json_value(m));
  return list;
}

// Replaces a `marks` member the answer already holds, or adds one at its end.
void write_marks_field(OrderedJson& answer, const std::vector<ReadMark>& marks) {
  answer["marks"] = write_read_marks(marks);
}

}  // namespace quirel
