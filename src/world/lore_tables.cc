/*
 * Reads and writes the scene dates, places and paragraph links that a book file keeps about its
 * world. Values from the page go from JSON to an argument struct, and scenes then pass through
 * checked_scene, which parses their dates, before they are written. Rows come back through strict
 * readers that refuse wrong types and bad UTF-8, and are turned into JSON with a fixed member
 * order. Writers create or complete the tables first, whereas readers and the link delete accept a
 * book without them and leave its schema alone.
 */
#include "world/lore_tables.h"

#include <array>
#include <charconv>
#include <climits>

#include "base/text.h"
#include "db/book_file.h"
#include "db/migrate.h"

namespace quirel::world {

namespace {

// Run before each scene or link write, so every statement has to be harmless when the table or
// index is already there. A scene has a single date_world column, which serves both its start and
// its end.
constexpr std::string_view kLoreSchema =
    "CREATE TABLE IF NOT EXISTS lore_scenes (\n"
    "  scene_id TEXT PRIMARY KEY,\n"
    "  date_world TEXT,\n"
    "  date_at INTEGER,\n"
    "  date_precision TEXT,\n"
    "  date_calendar TEXT,\n"
    "  end_at INTEGER,\n"
    "  end_precision TEXT,\n"
    "  end_calendar TEXT,\n"
    "  place_id TEXT NOT NULL DEFAULT ''\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS lore_links (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  paragraph_id TEXT NOT NULL,\n"
    "  entry_id TEXT NOT NULL DEFAULT '',\n"
    "  how TEXT NOT NULL,\n"
    "  from_at INTEGER,\n"
    "  to_at INTEGER,\n"
    "  quote TEXT NOT NULL DEFAULT '',\n"
    "  before_text TEXT NOT NULL DEFAULT '',\n"
    "  after_text TEXT NOT NULL DEFAULT '',\n"
    "  at TEXT NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_lore_links_paragraph ON lore_links (paragraph_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_lore_links_entry ON lore_links (entry_id);\n";

// CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so a lore_scenes made without
// these two columns gets them through this list. Keep it in step with the schema above.
constexpr std::array<db::ColumnRow, 2> kCalendarColumns = {{
    {"lore_scenes", "date_calendar", "TEXT"},
    {"lore_scenes", "end_calendar", "TEXT"},
}};

// The column order is what lore_link_from_row reads by number, 0 to 9. Ordering by rowid lists
// links in the order they were first stored.
constexpr std::string_view kSelectLinks =
    "SELECT id, paragraph_id, entry_id, how, from_at, to_at, quote, before_text, after_text, at\n"
    "FROM lore_links ORDER BY rowid";

// Updating on conflict, rather than replacing the row, keeps its rowid and so the link's place in
// kSelectLinks. `at` is left out of the update: a link stored again under the same id keeps the
// `at` it was first given.
constexpr std::string_view kPutLink =
    "INSERT INTO lore_links\n"
    "(id, paragraph_id, entry_id, how, from_at, to_at, quote, before_text, after_text, at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "paragraph_id = ?2, entry_id = ?3, how = ?4, from_at = ?5, to_at = ?6,\n"
    "quote = ?7, before_text = ?8, after_text = ?9";

// Replaces the whole row, so a date or end that was taken away is cleared by the nulls bound in
// its place.
constexpr std::string_view kPutScene =
    "INSERT OR REPLACE INTO lore_scenes\n"
    "(scene_id, date_world, date_at, date_precision, date_calendar,\n"
    "end_at, end_precision, end_calendar, place_id)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

Error fault(std::string text) { return Error::message(std::move(text)); }

Error fault_of_type(const Json& found, std::string_view expected) { return fault(wrong_type(found, expected)); }

Status read_text(const Json& v, std::string& out) {
  QUIREL_ASSIGN(out, text_of(v));
  return {};
}

Status read_optional_text(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  QUIREL_ASSIGN(out, text_of(v));
  return {};
}

// A whole number in the signed 64-bit range, or null.
Status read_optional_int(const Json& v, std::optional<std::int64_t>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  QUIREL_ASSIGN(out, whole_number(v));
  return {};
}

// Null means no date. The flags tell a missing member from one that is present but empty, and
// members with other names are skipped. `at` stays text here; checked_when turns it into a number
// later.
Result<std::optional<WhenArg>> when_arg_json(const Json& v) {
  if (v.is_null()) return std::optional<WhenArg>();
  if (!v.is_object()) return fault_of_type(v, "struct When");
  WhenArg w;
  bool has_world = false, has_at = false, has_precision = false;
  for (const auto& [key, field] : v.items()) {
    if (key == "world") {
      QUIREL_TRY(read_text(field, w.world));
      has_world = true;
    } else if (key == "at") {
      QUIREL_TRY(read_text(field, w.at));
      has_at = true;
    } else if (key == "precision") {
      QUIREL_TRY(read_text(field, w.precision));
      has_precision = true;
    } else if (key == "calendar") {
      QUIREL_TRY(read_optional_text(field, w.calendar));
    }
  }
  if (!has_world) return fault("missing field `world`");
  if (!has_at) return fault("missing field `at`");
  if (!has_precision) return fault("missing field `precision`");
  return std::optional<WhenArg>(std::move(w));
}

// Makes an empty calendar the same as none, both for dates from the page and for those read from a
// row, so the two cannot be told apart further on.
std::optional<std::string> stored_calendar(const std::optional<std::string>& calendar) {
  if (!calendar || calendar->empty()) return std::nullopt;
  return calendar;
}

Result<When> checked_when(const WhenArg& arg) {
  QUIREL_ASSIGN(std::int64_t at, parse_when_at(arg.at));
  return When{arg.world, at, arg.precision, stored_calendar(arg.calendar)};
}


}  // namespace

// A missing `date` or `end` reads the same as null, but `placeId` has to be there even when it is
// "". The first bad member ends the reading with its error.
Result<SceneLoreArg> scene_lore_json(const Json& value) {
  if (!value.is_object()) return fault_of_type(value, "struct SceneLore");
  SceneLoreArg s;
  bool has_id = false, has_place = false;
  for (const auto& [key, field] : value.items()) {
    if (key == "sceneId") {
      QUIREL_TRY(read_text(field, s.scene_id));
      has_id = true;
    } else if (key == "date") {
      QUIREL_ASSIGN(s.date, when_arg_json(field));
    } else if (key == "end") {
      QUIREL_ASSIGN(s.end, when_arg_json(field));
    } else if (key == "placeId") {
      QUIREL_TRY(read_text(field, s.place_id));
      has_place = true;
    }
  }
  if (!has_id) return fault("missing field `sceneId`");
  if (!has_place) return fault("missing field `placeId`");
  return s;
}

// Only the four flagged members are required; the others keep LoreLink's initial values when
// absent. Whether `how` is a known word is not decided here but in put_lore_link.
Result<LoreLink> lore_link_json(const Json& value) {
  if (!value.is_object()) return fault_of_type(value, "struct LoreLink");
  LoreLink l;
  bool has_id = false, has_paragraph = false, has_how = false, has_at = false;
  for (const auto& [key, field] : value.items()) {
    if (key == "id") {
      QUIREL_TRY(read_text(field, l.id));
      has_id = true;
    } else if (key == "paragraphId") {
      QUIREL_TRY(read_text(field, l.paragraph_id));
      has_paragraph = true;
    } else if (key == "entryId") {
      QUIREL_TRY(read_text(field, l.entry_id));
    } else if (key == "how") {
      QUIREL_TRY(read_text(field, l.how));
      has_how = true;
    } else if (key == "from") {
      QUIREL_TRY(read_optional_int(field, l.from));
    } else if (key == "to") {
      QUIREL_TRY(read_optional_int(field, l.to));
    } else if (key == "quote") {
      QUIREL_TRY(read_text(field, l.quote));
    } else if (key == "before") {
      QUIREL_TRY(read_text(field, l.before));
    } else if (key == "after") {
      QUIREL_TRY(read_text(field, l.after));
    } else if (key == "at") {
      QUIREL_TRY(read_text(field, l.at));
      has_at = true;
    }
  }
  if (!has_id) return fault("missing field `id`");
  if (!has_paragraph) return fault("missing field `paragraphId`");
  if (!has_how) return fault("missing field `how`");
  if (!has_at) return fault("missing field `at`");
  return l;
}

OrderedJson when_json(const std::optional<When>& when) {
  if (!when) return nullptr;
  OrderedJson o = OrderedJson::object();
  // Room for all four at once: each growth of an ordered object copies its members.
  o.get_ref<OrderedJson::object_t&>().reserve(4);
  o["world"] = when->world;
  // Written as decimal text, the form parse_when_at takes back. A number such as 9007199254740993
  // would be rounded by a reader that holds JSON numbers as doubles.
  o["at"] = std::to_string(when->at);
  o["precision"] = when->precision;
  o["calendar"] = when->calendar ? OrderedJson(*when->calendar) : OrderedJson(nullptr);
  return o;
}

OrderedJson scene_lore_json_value(const SceneLore& scene) {
  OrderedJson o = OrderedJson::object();
  o["sceneId"] = scene.scene_id;
  o["date"] = when_json(scene.date);
  o["end"] = when_json(scene.end);
  o["placeId"] = scene.place_id;
  return o;
}

OrderedJson lore_link_json_value(const LoreLink& l) {
  // Keeps "no position" apart from position 0: an empty optional becomes null, a zero stays 0.
  auto optional = [](const std::optional<std::int64_t>& v) { return v ? OrderedJson(*v) : OrderedJson(nullptr); };
  OrderedJson o = OrderedJson::object();
  o["id"] = l.id;
  o["paragraphId"] = l.paragraph_id;
  o["entryId"] = l.entry_id;
  o["how"] = l.how;
  o["from"] = optional(l.from);
  o["to"] = optional(l.to);
  o["quote"] = l.quote;
  o["before"] = l.before;
  o["after"] = l.after;
  o["at"] = l.at;
  return o;
}

// Reads a signed 64-bit whole number with optional white space around it. " -42 " is trimmed,
// loses its sign and gives magnitude 42, then -42. One sign at most is taken off, so "+-5" fails
// on the remaining "-", and "" or "-" fail for having no digits.
Result<std::int64_t> parse_when_at(std::string_view at) {
  std::string_view t = trim_white_space(at);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  bool digits = !t.empty();
  for (char c : t) digits = digits && c >= '0' && c <= '9';
  std::uint64_t magnitude = 0;
  if (digits) {
    // Digits too many for 64 unsigned bits make from_chars report a range error, which ends in the
    // same message as text that is no number.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude);
    digits = ec == std::errc() && end == t.data() + t.size();
  }
  // The negative side reaches one further: 9223372036854775808 is accepted after a minus but
  // refused without one.
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(INT64_MAX) + 1 : INT64_MAX;
  if (!digits || magnitude > limit) {
    std::string text = "\u201c";
    text += at;
    text += "\u201d is not a valid date.";
    return Error::message(std::move(text));
  }
  // The magnitude 2^63 has no positive int64 form to negate, so the lowest value is returned by
  // name.
  if (negative) return magnitude == limit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

// The tables come first: the second step adds columns to lore_scenes, which has to exist by then.
Status ensure_lore_tables(db::Connection& db) {
  QUIREL_TRY(db.exec(kLoreSchema));
  return db::add_missing_columns(db, kCalendarColumns);
}

// Lets the readers tell a book without lore from a failed query. A view of the same name does not
// count.
Result<bool> table_exists(db::Connection& db, std::string_view table) {
  QUIREL_ASSIGN(auto st, db.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1"));
  st.bind(1, table);
  QUIREL_ASSIGN(bool row, st.step());
  return row && st.int64(0) > 0;
}

// Gives the column's own name, or for a table lacking it "NULL AS date_calendar", so the SELECT
// keeps its nine columns and their numbers. The answer is pasted into SQL, so `column` must be a
// name from the code, not from data.
Result<std::string> lore_scene_column_or_null(db::Connection& db, std::string_view column) {
  QUIREL_ASSIGN(auto names, db::table_column_names(db, "lore_scenes"));
  for (const std::string& name : names) {
    if (name == column) return name;
  }
  return "NULL AS " + std::string(column);
}

// A date needs both a world and a number; with either one null there is none. A missing precision
// falls back to the default, and an empty calendar becomes none.
std::optional<When> when_from_columns(std::optional<std::string> world, std::optional<std::int64_t> at,
                                      std::optional<std::string> precision, std::optional<std::string> calendar,
                                      std::string_view default_precision) {
  if (!world || !at) return std::nullopt;
  return When{std::move(*world), *at, precision ? std::move(*precision) : std::string(default_precision),
              stored_calendar(calendar)};
}

// Checks the stored type before taking the text, since SQLite would otherwise turn a number into
// text unasked. A NULL is a type error here as well. The view does not own its bytes, so use it
// before the statement steps on; strict_text makes a copy to keep.
Result<std::string_view> strict_text_view(const db::Statement& row, int col) {
  if (row.column_type(col) != SQLITE_TEXT) return row.type_error(col);
  std::string_view text = row.text_view(col);
  if (!valid_utf8(text)) {
    return Error::sqlite("Invalid UTF-8 sequence at index: " + std::to_string(col) + ", name: " + row.column_name(col));
  }
  return text;
}

Result<std::string> strict_text(const db::Statement& row, int col) {
  QUIREL_ASSIGN(std::string_view text, strict_text_view(row, col));
  return std::string(text);
}

Result<std::optional<std::string>> strict_optional_text(const db::Statement& row, int col) {
  // NULL has to be caught first, because strict_text would report it as a type error.
  if (row.is_null(col)) return std::optional<std::string>();
  QUIREL_ASSIGN(std::string text, strict_text(row, col));
  return std::optional<std::string>(std::move(text));
}

Result<SceneLore> scene_lore_from_row(const db::Statement& row) {
  // scene_id, date_world, date_at, date_precision, end_at, end_precision,
  // place_id, date_calendar, end_calendar
  SceneLore s;
  QUIREL_ASSIGN(s.scene_id, strict_text(row, 0));
  QUIREL_ASSIGN(auto world, strict_optional_text(row, 1));
  QUIREL_ASSIGN(auto date_at, row.optional_int_value(2));
  QUIREL_ASSIGN(auto date_precision, strict_optional_text(row, 3));
  QUIREL_ASSIGN(auto end_at, row.optional_int_value(4));
  QUIREL_ASSIGN(auto end_precision, strict_optional_text(row, 5));
  QUIREL_ASSIGN(s.place_id, strict_text(row, 6));
  QUIREL_ASSIGN(auto date_calendar, strict_optional_text(row, 7));
  QUIREL_ASSIGN(auto end_calendar, strict_optional_text(row, 8));
  // Both dates share the one world column. It is copied for the start and moved for the end, so
  // these two lines must stay in this order.
  s.date = when_from_columns(world, date_at, std::move(date_precision), std::move(date_calendar));
  s.end = when_from_columns(std::move(world), end_at, std::move(end_precision), std::move(end_calendar));
  return s;
}

// Goes by column number, so it fits only a SELECT with the columns in the order of kSelectLinks.
// `from` and `to` may be NULL; the text columns may not.
Result<LoreLink> lore_link_from_row(const db::Statement& row) {
  LoreLink l;
  QUIREL_ASSIGN(l.id, strict_text(row, 0));
  QUIREL_ASSIGN(l.paragraph_id, strict_text(row, 1));
  QUIREL_ASSIGN(l.entry_id, strict_text(row, 2));
  QUIREL_ASSIGN(l.how, strict_text(row, 3));
  QUIREL_ASSIGN(l.from, row.optional_int_value(4));
  QUIREL_ASSIGN(l.to, row.optional_int_value(5));
  QUIREL_ASSIGN(l.quote, strict_text(row, 6));
  QUIREL_ASSIGN(l.before, strict_text(row, 7));
  QUIREL_ASSIGN(l.after, strict_text(row, 8));
  QUIREL_ASSIGN(l.at, strict_text(row, 9));
  return l;
}

Result<SceneLore> checked_scene(const SceneLoreArg& scene) {
  if (scene.scene_id.empty()) return Error::message("Scene has no ID.");
  // The row takes its world from the start date, so an end alone would have no world to be read
  // back with.
  if (scene.end && !scene.date) return Error::message("Set a start date before an end date.");
  SceneLore s;
  s.scene_id = scene.scene_id;
  if (scene.date) {
    QUIREL_ASSIGN(s.date, checked_when(*scene.date));
  }
  if (scene.end) {
    QUIREL_ASSIGN(s.end, checked_when(*scene.end));
  }
  // A place of blanks alone becomes "", which write_scene_lore takes as no place.
  s.place_id = std::string(trim_white_space(scene.place_id));
  return s;
}

// A book without the table has no scene lore, which is an empty list and not an error. Missing
// calendar columns are read as NULL instead of being added, so reading makes no change to the
// schema.
Result<std::vector<SceneLore>> read_scene_lore(db::Connection& db) {
  std::vector<SceneLore> scenes;
  QUIREL_ASSIGN(bool exists, table_exists(db, "lore_scenes"));
  if (!exists) return scenes;
  QUIREL_ASSIGN(std::string date_calendar, lore_scene_column_or_null(db, "date_calendar"));
  QUIREL_ASSIGN(std::string end_calendar, lore_scene_column_or_null(db, "end_calendar"));
  // Both names come from this program: a column name or "NULL AS" one.
  QUIREL_ASSIGN(auto st, db.prepare("SELECT scene_id, date_world, date_at, date_precision, end_at, end_precision, "
                                    "place_id, " +
                                    date_calendar + ", " + end_calendar + " FROM lore_scenes"));
  for (;;) {
    QUIREL_ASSIGN(bool row, st.step());
    if (!row) break;
    QUIREL_ASSIGN(SceneLore s, scene_lore_from_row(st));
    scenes.push_back(std::move(s));
  }
  return scenes;
}

// Expects a scene that went through checked_scene. The tables are made sure of even before a
// delete, which would fail to prepare without lore_scenes.
Status write_scene_lore(db::Connection& db, const SceneLore& scene) {
  QUIREL_TRY(ensure_lore_tables(db));
  // With neither a date nor a place there is nothing to keep, so the row goes rather than staying
  // empty. The end need not be asked about, as checked_scene refuses one without a start.
  if (!scene.date && scene.place_id.empty()) {
    QUIREL_ASSIGN(auto st, db.prepare("DELETE FROM lore_scenes WHERE scene_id = ?1"));
    st.bind(1, scene.scene_id);
    return st.run();
  }
  QUIREL_ASSIGN(auto st, db.prepare(kPutScene));
  st.bind(1, scene.scene_id);
  if (scene.date) {
    st.bind(2, scene.date->world).bind(3, scene.date->at).bind(4, scene.date->precision).bind(5, scene.date->calendar);
  } else {
    st.bind_null(2).bind_null(3).bind_null(4).bind_null(5);
  }
  if (scene.end) {
    // The world is bound once, from the start date, so an end comes back with the start's world.
    st.bind(6, scene.end->at).bind(7, scene.end->precision).bind(8, scene.end->calendar);
  } else {
    st.bind_null(6).bind_null(7).bind_null(8);
  }
  st.bind(9, scene.place_id);
  return st.run();
}

// Like read_scene_lore, gives an empty list when the table is missing. One row that cannot be read
// fails the whole call, so a caller does not get a partial list.
Result<std::vector<LoreLink>> read_lore_links(db::Connection& db) {
  std::vector<LoreLink> links;
  QUIREL_ASSIGN(bool exists, table_exists(db, "lore_links"));
  if (!exists) return links;
  QUIREL_ASSIGN(auto st, db.prepare(kSelectLinks));
  for (;;) {
    QUIREL_ASSIGN(bool row, st.step());
    if (!row) break;
    QUIREL_ASSIGN(LoreLink l, lore_link_from_row(st));
    links.push_back(std::move(l));
  }
  return links;
}

Status put_lore_link(db::Connection& db, const LoreLink& link) {
  // These checks come before the tables are made, so a refused link leaves the database untouched.
  // An empty entry_id is allowed.
  if (link.id.empty() || link.paragraph_id.empty()) return Error::message("Link has no ID or paragraph.");
  if (link.how != "added" && link.how != "dismissed") {
    return Error::message("Unknown link type: \u201c" + link.how + "\u201d.");
  }
  QUIREL_TRY(ensure_lore_tables(db));
  QUIREL_ASSIGN(auto st, db.prepare(kPutLink));
  // Stores a missing position as NULL, which lore_link_from_row reads back as none, while 0 stays
  // a real position.
  auto bind_int = [&](int i, const std::optional<std::int64_t>& v) {
    if (v) {
      st.bind(i, *v);
    } else {
      st.bind_null(i);
    }
  };
  st.bind(1, link.id).bind(2, link.paragraph_id).bind(3, link.entry_id).bind(4, link.how);
  bind_int(5, link.from);
  bind_int(6, link.to);
  st.bind(7, link.quote).bind(8, link.before).bind(9, link.after).bind(10, link.at);
  return st.run();
}

Status drop_lore_link(db::Connection& db, const std::string& id) {
  QUIREL_ASSIGN(bool exists, table_exists(db, "lore_links"));
  // Without the table there is no link to drop, which counts as success and does not create the
  // table.
  if (!exists) return {};
  QUIREL_ASSIGN(auto st, db.prepare("DELETE FROM lore_links WHERE id = ?1"));
  st.bind(1, id);
  return st.run();
}

}  // namespace quirel::world
