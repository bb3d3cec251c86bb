#include "world/world_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <filesystem>
#include <map>
#include <set>

#include "base/files.h"
#include "base/memory.h"
#include "base/text.h"
#include "db/book_file.h"
#include "db/safety_check.h"
#include "world/checked_worlds.h"
#include "world/lore_tables.h"

namespace quirel::world {

namespace {

// A world's text is written into room made ahead for it; past that, in
// chunks of this size, joined once at the end. A row bigger than the room
// left in its chunk grows that chunk by itself.
constexpr std::size_t kChunk = std::size_t{4} << 20;
constexpr std::size_t kRowRoom = std::size_t{64} << 10;
// The text runs to about two and a half times the pages of the rows it is
// made from (the member names come with every row).
constexpr std::size_t kTextPerTableByte = 3;
constexpr std::size_t kRoomLimit = std::size_t{1} << 30;
// Up to this much room is made from the file's own size, without measuring
// its tables: room never written is never given pages.
constexpr std::size_t kRoomFromFileSize = std::size_t{64} << 20;

constexpr std::array<const char*, 6> kSourceKeys = {"bookId", "bookTitle", "paragraphId", "sceneId", "chapter", "quote"};

Error conversion_error(const db::Statement& row, int col, std::string_view why) {
  std::string text = "Conversion error from type Text at index: " + std::to_string(col) + ", " + row.column_name(col);
  text += ": ";
  text += why;
  return Error::sqlite(std::move(text));
}

Result<std::vector<std::string>> text_list(const db::Statement& row, int col) {
  QUIREL_ASSIGN(std::string text, strict_text(row, col));
  // Most lists of a world are empty: no parse for those.
  if (text == "[]") return std::vector<std::string>();
  auto parsed = world_json(text);
  if (!parsed || !parsed->is_array()) return conversion_error(row, col, "not a JSON array");
  std::vector<std::string> out;
  for (const auto& item : *parsed) {
    if (!item.is_string()) return conversion_error(row, col, "an element is not a text");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::optional<When>> world_when(const db::Statement& row, int first) {
  QUIREL_ASSIGN(auto world, strict_optional_text(row, first));
  QUIREL_ASSIGN(auto at, row.optional_int_value(first + 1));
  QUIREL_ASSIGN(auto precision, strict_optional_text(row, first + 2));
  QUIREL_ASSIGN(auto calendar, strict_optional_text(row, first + 3));
  return when_from_columns(std::move(world), at, std::move(precision), std::move(calendar), "year");
}

// Meta rows matching `like` (a five-byte prefix and "%"), each with the rest
// of its key, in the order the file yields them.
Result<std::vector<std::pair<std::string, std::string>>> meta_rows(db::Connection& db, std::string_view like) {
  QUIREL_ASSIGN(auto st, db.prepare("SELECT k, v FROM meta WHERE k LIKE ?1"));
  st.bind(1, like);
  std::vector<std::pair<std::string, std::string>> rows;
  for (;;) {
    QUIREL_ASSIGN(bool row, st.step());
    if (!row) break;
    QUIREL_ASSIGN(std::string k, strict_text(st, 0));
    QUIREL_ASSIGN(std::string v, strict_text(st, 1));
    rows.emplace_back(k.substr(std::min<std::size_t>(5, k.size())), std::move(v));
  }
  return rows;
}

// Optional sign, ASCII digits, nothing else, within 64 bits.
std::optional<std::int64_t> strict_int64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (text.front() == '-' && text.size() == 1) return std::nullopt;
  return value;
}

}  // namespace

namespace {

// Whether any object of `text` (valid JSON within the nesting limit) holds one
// member name twice; the ordinary reader keeps the last and says nothing.
bool repeats_a_member(std::string_view text) {
  bool repeated = false;
  std::vector<std::set<std::string>> seen;
  Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      seen.emplace_back();
    } else if (event == Json::parse_event_t::object_end) {
      if (!seen.empty()) seen.pop_back();
    } else if (event == Json::parse_event_t::key && !seen.empty()) {
      if (!seen.back().insert(parsed.get<std::string>()).second) repeated = true;
    }
    return true;
  };
  try {
    Json ignored = Json::parse(text.begin(), text.end(), watch);
    (void)ignored;
  } catch (const Json::exception&) {
    return true;
  }
  return repeated;
}

}  // namespace

std::optional<OrderedJson> world_json(std::string_view text, bool unique_keys) {
  Json value = parse_json_or_discarded(text);
  if (value.is_discarded()) return std::nullopt;
  if (unique_keys && repeats_a_member(text)) return std::nullopt;
  // Json keeps members sorted; the ordered copy keeps that order.
  return OrderedJson(value);
}

OrderedJson source_json(std::string_view text) {
  auto parsed = world_json(text, true);
  if (!parsed) return nullptr;
  std::array<std::string, 6> fields;
  if (parsed->is_object()) {
    for (std::size_t i = 0; i < kSourceKeys.size(); ++i) {
      auto it = parsed->find(kSourceKeys[i]);
      if (it == parsed->end()) continue;
      if (!it->is_string()) return nullptr;
      fields[i] = it->get<std::string>();
    }
  } else if (parsed->is_array() && parsed->size() <= fields.size()) {
    for (std::size_t i = 0; i < parsed->size(); ++i) {
      if (!(*parsed)[i].is_string()) return nullptr;
      fields[i] = (*parsed)[i].get<std::string>();
    }
  } else {
    return nullptr;
  }
  OrderedJson source = OrderedJson::object();
  for (std::size_t i = 0; i < kSourceKeys.size(); ++i) source[kSourceKeys[i]] = std::move(fields[i]);
  return source;
}

Result<std::string> drive_path(const std::string& path) {
  if (path.empty() || path.front() != '/') {
    return Error::message("File must be on this computer, named by its whole path from /.");
  }
  // The file calls would stop at a NUL and reach another file than the one named.
  if (has_nul(path)) return Error::message("Choose a .sagery file.");
  std::string_view name(path);
  name = name.substr(name.rfind('/') + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || !equals_ignoring_ascii_case(name.substr(dot + 1), "sagery")) {
    return Error::message("Choose a .sagery file.");
  }
  return path;
}

namespace {

Result<WorldQueries> world_queries(db::Connection& db);

Status check_world_format(db::Connection& db) {
  auto format = db::meta_value(db, "format");
  if (!format) return Error::message("Not a Sagery file.");
  if (*format != "sagery-world") return Error::message("Not a Sagery file \u2014 this file is a " + *format + ".");
  if (auto version = db::meta_value(db, "schema_version")) {
    auto number = strict_int64(*version);
    if (number && *number >= 2) return Error::message("Saved by a newer Sagery. Update Sagery to open it.");
  }
  return {};
}

}  // namespace

namespace {

struct OpenWorld {
  db::Connection db;
  std::optional<WorldQueries> queries;  // when known for the file as it is now
  bool busy = false;                    // held by another program; nothing was read
};

// The file opened, inside a read that holds the shared lock until the reader
// ends it, so the check and the reading after it see one state of the file.
// An unchanged file checked before is not checked again. Without `wait`, a
// file another program holds locked is answered busy at once rather than
// after the engine's busy timeout: once the first read has its shared lock,
// no later statement of this read can meet the lock.
Result<OpenWorld> open_world(const std::string& path, bool wait = true) {
  if (auto nul = path.find('\0'); nul != std::string::npos) {
    return Error::sqlite("nul byte found in provided data at position: " + std::to_string(nul));
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error::message(path + " not found.");
  // The engine would wait for ever on a pipe; only a plain file is read.
  if (!S_ISREG(st.st_mode)) return Error::message("File is damaged or not a Sagery file. (not a file)");
  OpenWorld world;
  QUIREL_ASSIGN(world.db, db::open_file_of_kind(path, "Sagery", db::Access::ReadOnly));
  db::Connection& db = world.db;
  if (!wait && sqlite3_busy_timeout(db.raw(), 0) != SQLITE_OK) return db.last_error();
  QUIREL_TRY(db.exec("BEGIN"));
  // Any read of the file takes the lock; a failing one leaves no stamp.
  auto locked = db.prepare("PRAGMA schema_version");
  Status taken = locked ? Status() : Status(locked.error());
  if (taken) {
    if (auto row = locked->step(); !row) taken = std::move(row).error();
  }
  bool read = static_cast<bool>(taken);
  if (!read && !wait && db::held_elsewhere(taken.error())) {
    world.busy = true;
    return world;
  }
  auto stamp = read ? locked_stamp(db, path, st) : std::nullopt;
  if (stamp) world.queries = checked_world(path, *stamp);
  if (world.queries) return world;
  QUIREL_TRY(db::check_catalogue(db, kWorldTables, "Sagery"));
  QUIREL_TRY(check_world_format(db));
  if (stamp) {
    QUIREL_ASSIGN(world.queries, world_queries(db));
    remember_checked_world(path, *stamp, *world.queries);
  }
  return world;
}

Result<std::string> world_text(db::Connection& db, const WorldQueries& q, const std::string& path);

}  // namespace

Result<db::Connection> open_world_file(const std::string& path) {
  QUIREL_ASSIGN(OpenWorld world, open_world(path));
  return std::move(world.db);
}

Result<std::optional<db::Connection>> open_world_file_now(const std::string& path) {
  QUIREL_ASSIGN(OpenWorld world, open_world(path, false));
  if (world.busy) return std::optional<db::Connection>();
  return std::optional<db::Connection>(std::move(world.db));
}

Result<std::string> read_world_file(const std::string& path) {
  QUIREL_ASSIGN(OpenWorld world, open_world(path));
  if (!world.queries) {
    QUIREL_ASSIGN(world.queries, world_queries(world.db));
  }
  return world_text(world.db, *world.queries, path);
}

Result<std::vector<std::string>> columns_of(db::Connection& db, std::string_view table) {
  return db::table_column_names(db, table);
}

std::string column_or_null(const std::vector<std::string>& names, std::string_view column) {
  for (const std::string& n : names) {
    if (n == column) return n;
  }
  return "NULL AS " + std::string(column);
}

std::string column_or_empty(const std::vector<std::string>& names, std::string_view column) {
  for (const std::string& n : names) {
    if (n == column) return n;
  }
  return "'' AS " + std::string(column);
}

namespace {

// The three row queries for this file's columns: a column an older Sagery
// lacks reads as NULL or empty.
Result<WorldQueries> world_queries(db::Connection& db) {
  QUIREL_ASSIGN(auto entry_columns, columns_of(db, "entries"));
  QUIREL_ASSIGN(auto detail_columns, columns_of(db, "details"));
  QUIREL_ASSIGN(auto connection_columns, columns_of(db, "connections"));

  // Every name pasted below is one of this program's own column names.
  bool has_not_names = false;
  for (const auto& n : entry_columns) has_not_names = has_not_names || n == "not_names";
  WorldQueries q;
  q.entries =
      "SELECT id, type, name, kind, aliases, summary, body, home_id, reach,\n"
      "start_world, start_at, start_precision, " +
      column_or_null(entry_columns, "start_calendar") + ", end_world, end_at, end_precision, " +
      column_or_null(entry_columns, "end_calendar") + ",\nclock, clock_start, created, edited, removed, " +
      column_or_empty(entry_columns, "icon") + ", " + column_or_empty(entry_columns, "color") + ", " +
      (has_not_names ? "not_names" : "'[]' AS not_names") + "\nFROM entries ORDER BY rowid";
  q.details =
      "SELECT id, entry_id, key, value, link_id, position,\nsince_world, since_at, since_precision, " +
      column_or_null(detail_columns, "since_calendar") + ", " + column_or_null(detail_columns, "source") +
      "\nFROM details ORDER BY entry_id, position";
  q.connections =
      "SELECT id, a, b, label, back, position,\nsince_world, since_at, since_precision, " +
      column_or_null(connection_columns, "since_calendar") + ",\nuntil_world, until_at, until_precision, " +
      column_or_null(connection_columns, "until_calendar") + ", " + column_or_empty(connection_columns, "rel") +
      ", " + column_or_empty(connection_columns, "sub") + "\nFROM connections ORDER BY position, rowid";
  return q;
}

// A sorted map's members as an object's, "key":value joined by commas, each
// value written by `write`.
template <typename Map, typename Write>
void append_members(std::string& out, const Map& members, Write write) {
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, key);
    out.push_back(':');
    write(out, value);
  }
}

// The trees (a later row of the same key replaces an earlier one; a row that
// is not an object is skipped and replaces nothing) and the same-as texts,
// each in key order, as the answer's members from ",\"trees\":" on. They are
// written as text from a sorted map: an ordered object searches every key it
// holds on each insert, which grows with the square of a big world's rows.
Result<std::string> trees_and_same_text(db::Connection& db) {
  QUIREL_ASSIGN(auto tree_rows, meta_rows(db, "tree:%"));
  std::map<std::string, OrderedJson> trees;
  for (auto& [key, value] : tree_rows) {
    auto tree = world_json(value);
    if (tree && tree->is_object()) trees[key] = std::move(*tree);
  }
  QUIREL_ASSIGN(auto same_rows, meta_rows(db, "same:%"));
  std::map<std::string, std::string> same;
  for (auto& [key, value] : same_rows) same[key] = std::move(value);
  std::string text = ",\"trees\":{";
  append_members(text, trees, [](std::string& out, const OrderedJson& tree) { out += answer_json(tree); });
  text += "},\"same\":{";
  append_members(text, same, [](std::string& out, const std::string& to) { append_json_string(out, to); });
  text.push_back('}');
  return text;
}

}  // namespace

namespace {

// One object of the answer written out as its row is read, members in the
// order the answer gives them. A failing column fails the row; the columns
// are read in the order of the members, so the first bad one is named.
class ObjectText {
 public:
  ObjectText(const db::Statement& row, std::string& out) : row_(row), out_(out) { out_.push_back('{'); }
  void close() { out_.push_back('}'); }

  void key(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    out_.append(name);  // this program's own ASCII names: nothing to escape
    out_.append("\":");
  }
  void null() { out_.append("null"); }
  void number(std::int64_t n) {
    std::array<char, 24> digits;
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
    out_.append(digits.data(), end);
  }
  void value(const OrderedJson& v) { out_.append(answer_json(v)); }

  Status text(std::string_view name, int col) {
    QUIREL_ASSIGN(std::string_view t, strict_text_view(row_, col));
    key(name);
    append_json_string(out_, t);
    return {};
  }
  Status optional_text(std::string_view name, int col) {
    if (row_.is_null(col)) {
      key(name);
      null();
      return {};
    }
    return text(name, col);
  }
  Status integer(std::string_view name, int col) {
    QUIREL_ASSIGN(std::int64_t n, row_.int_value(col));
    key(name);
    number(n);
    return {};
  }
  Status list(std::string_view name, int col) {
    if (row_.column_type(col) == SQLITE_TEXT && row_.text_view(col) == "[]") {
      key(name);
      out_.append("[]");
      return {};
    }
    QUIREL_ASSIGN(auto items, text_list(row_, col));
    key(name);
    out_.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out_.push_back(',');
      append_json_string(out_, items[i]);
    }
    out_.push_back(']');
    return {};
  }
  Status when(std::string_view name, int first) {
    QUIREL_ASSIGN(auto w, world_when(row_, first));
    key(name);
    if (!w) {
      null();
      return {};
    }
    out_.append("{\"world\":");
    append_json_string(out_, w->world);
    out_.append(",\"at\":\"");
    number(w->at);
    out_.append("\",\"precision\":");
    append_json_string(out_, w->precision);
    out_.append(",\"calendar\":");
    if (w->calendar) {
      append_json_string(out_, *w->calendar);
    } else {
      null();
    }
    out_.push_back('}');
    return {};
  }

 private:
  const db::Statement& row_;
  std::string& out_;
  bool first_ = true;
};

Status entry_text(const db::Statement& row, std::string& out) {
  ObjectText e(row, out);
  QUIREL_TRY(e.text("id", 0));
  QUIREL_TRY(e.text("type", 1));
  QUIREL_TRY(e.text("name", 2));
  QUIREL_TRY(e.text("kind", 3));
  QUIREL_TRY(e.list("aliases", 4));
  QUIREL_TRY(e.text("summary", 5));
  QUIREL_TRY(e.text("body", 6));
  QUIREL_TRY(e.optional_text("homeId", 7));
  QUIREL_TRY(e.list("reach", 8));
  QUIREL_TRY(e.when("starts", 9));
  QUIREL_TRY(e.when("ends", 13));
  QUIREL_ASSIGN(auto clock_text, strict_optional_text(row, 17));
  e.key("clock");
  if (clock_text) {
    auto clock = world_json(*clock_text);
    if (!clock) return conversion_error(row, 17, "not JSON");
    e.value(*clock);
  } else {
    e.null();
  }
  QUIREL_ASSIGN(auto clock_start, row.optional_int_value(18));
  e.key("clockStart");
  if (clock_start) {
    out.push_back('"');
    e.number(*clock_start);
    out.push_back('"');
  } else {
    e.null();
  }
  QUIREL_TRY(e.text("icon", 22));
  QUIREL_TRY(e.text("color", 23));
  QUIREL_TRY(e.list("notNames", 24));
  QUIREL_TRY(e.text("created", 19));
  QUIREL_TRY(e.text("edited", 20));
  QUIREL_TRY(e.optional_text("removed", 21));
  e.close();
  return {};
}

Status detail_text(const db::Statement& row, std::string& out) {
  ObjectText d(row, out);
  QUIREL_TRY(d.text("id", 0));
  QUIREL_TRY(d.text("entryId", 1));
  QUIREL_TRY(d.text("key", 2));
  QUIREL_TRY(d.text("value", 3));
  QUIREL_TRY(d.optional_text("linkId", 4));
  QUIREL_TRY(d.integer("position", 5));
  QUIREL_TRY(d.when("since", 6));
  QUIREL_ASSIGN(auto source, strict_optional_text(row, 10));
  d.key("source");
  if (source) {
    d.value(source_json(*source));
  } else {
    d.null();
  }
  d.close();
  return {};
}

Status connection_text(const db::Statement& row, std::string& out) {
  ObjectText c(row, out);
  QUIREL_TRY(c.text("id", 0));
  QUIREL_TRY(c.text("a", 1));
  QUIREL_TRY(c.text("b", 2));
  QUIREL_TRY(c.text("label", 3));
  QUIREL_TRY(c.text("back", 4));
  QUIREL_TRY(c.integer("position", 5));
  QUIREL_TRY(c.when("since", 6));
  QUIREL_TRY(c.when("until", 10));
  QUIREL_TRY(c.text("rel", 14));
  QUIREL_TRY(c.text("sub", 15));
  c.close();
  return {};
}

// The bytes of the pages of the three tables read, from the engine's page
// count of each table; 0 when it cannot say. The file's own size says little:
// its pictures are never read.
std::size_t table_bytes(db::Connection& db) {
  auto st = db.prepare(
      "SELECT sum(pgsize) FROM dbstat WHERE aggregate = TRUE AND name IN ('entries', 'details', 'connections')");
  if (!st) return 0;
  auto row = st->step();
  if (!row || !*row) return 0;
  auto bytes = st->optional_int_value(0);
  if (!bytes || !*bytes || **bytes < 0) return 0;
  return static_cast<std::size_t>(**bytes);
}

// The room to make ahead for a world's text. A file of a few megabytes bounds
// what its rows take well enough; a big one may be mostly pictures, so its
// tables are measured.
std::size_t room_ahead(db::Connection& db) {
  std::error_code unknown;
  const char* file = sqlite3_db_filename(db.raw(), "main");
  auto file_size = std::filesystem::file_size(file ? file : "", unknown);
  if (!unknown && file_size * kTextPerTableByte <= kRoomFromFileSize) return file_size * kTextPerTableByte;
  return table_bytes(db) * kTextPerTableByte;
}

// The answer's text as it is written: room is made ahead from what the rows
// take in the file, so that a world's text is written in place, given pages
// once and never moved. Should it outgrow that room, the rest goes into
// chunks, copied once into a text of the length then known. All room is
// asked for pages of 2 MB: a fault for each 4 kB page of a big world's text
// costs as much as reading its rows.
class Chunks {
 public:
  explicit Chunks(std::size_t ahead) { add(ahead ? std::min(ahead, kRoomLimit) : kChunk); }

  // The chunk to write the next `more` bytes (or so) into.
  std::string& room(std::size_t more = kRowRoom) {
    if (chunks_.back().capacity() - chunks_.back().size() < more) add(std::max(kChunk, more));
    return chunks_.back();
  }
  std::string joined() {
    if (chunks_.size() == 1) return std::move(chunks_.front());
    std::size_t size = 0;
    for (const std::string& chunk : chunks_) size += chunk.size();
    std::string out;
    out.reserve(size);
    ask_for_large_pages(out.data(), out.capacity());
    for (std::string& chunk : chunks_) {
      out.append(chunk);
      std::string().swap(chunk);
    }
    return out;
  }

 private:
  void add(std::size_t size) {
    chunks_.emplace_back().reserve(size);
    ask_for_large_pages(chunks_.back().data(), chunks_.back().capacity());
  }

  std::vector<std::string> chunks_;
};

// A list of rows, each on a line of its own and the closing bracket on the
// next (white space to any JSON reader), so that the page can take a big
// world in a row at a time.
template <class Write>
Status rows_text(db::Connection& db, const std::string& sql, Write write, Chunks& text) {
  QUIREL_ASSIGN(auto st, db.prepare(sql));
  text.room().push_back('[');
  for (bool first = true;; first = false) {
    QUIREL_ASSIGN(bool row, st.step());
    if (!row) break;
    std::string& out = text.room();
    if (!first) out.push_back(',');
    out.push_back('\n');
    QUIREL_TRY(write(st, out));
  }
  text.room().append("\n]");
  return {};
}

}  // namespace

Result<std::string> read_world_text(db::Connection& db, const std::string& path) {
  QUIREL_ASSIGN(WorldQueries q, world_queries(db));
  return world_text(db, q, path);
}

namespace {

Result<std::string> world_text(db::Connection& db, const WorldQueries& q, const std::string& path) {
  // One read for the whole answer: the file is locked and checked for
  // change once, not at every query, and a write by Sagery meanwhile cannot
  // mix two states of the world.
  Chunks text(room_ahead(db));
  std::string head = "{\"id\":" + answer_json(db::meta_value(db, "world_id").value_or(""));
  head += ",\"name\":" + answer_json(db::meta_value(db, "name").value_or(""));
  head += ",\"path\":" + answer_json(path);
  head += ",\"entries\":";
  text.room(head.size()).append(head);
  QUIREL_TRY(rows_text(db, q.entries, entry_text, text));
  text.room().append(",\"details\":");
  QUIREL_TRY(rows_text(db, q.details, detail_text, text));
  text.room().append(",\"connections\":");
  QUIREL_TRY(rows_text(db, q.connections, connection_text, text));
  QUIREL_ASSIGN(std::string tail, trees_and_same_text(db));
  tail += '}';
  text.room(tail.size()).append(tail);
  QUIREL_TRY(db.exec("COMMIT"));
  return text.joined();
}

}  // namespace

}  // namespace quirel::world
