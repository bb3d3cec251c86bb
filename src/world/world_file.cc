#include "world/world_file.h"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <climits>
#include <filesystem>
#include <map>
#include <set>

#include "base/files.h"
#include "base/text.h"
#include "db/book_file.h"
#include "db/safety_check.h"
#include "world/lore_tables.h"

namespace quirel::world {

namespace {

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

OrderedJson optional_text_json(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

// An object with room for all its members from the start: each growth of
// an ordered object copies every member made so far, since its keys are const.
OrderedJson object_for(std::size_t members) {
  OrderedJson o = OrderedJson::object();
  o.get_ref<OrderedJson::object_t&>().reserve(members);
  return o;
}

Result<OrderedJson> entry_from_row(const db::Statement& row) {
  OrderedJson e = object_for(25);
  QUIREL_ASSIGN(e["id"], strict_text(row, 0));
  QUIREL_ASSIGN(e["type"], strict_text(row, 1));
  QUIREL_ASSIGN(e["name"], strict_text(row, 2));
  QUIREL_ASSIGN(e["kind"], strict_text(row, 3));
  QUIREL_ASSIGN(e["aliases"], text_list(row, 4));
  QUIREL_ASSIGN(e["summary"], strict_text(row, 5));
  QUIREL_ASSIGN(e["body"], strict_text(row, 6));
  QUIREL_ASSIGN(auto home, strict_optional_text(row, 7));
  e["homeId"] = optional_text_json(home);
  QUIREL_ASSIGN(e["reach"], text_list(row, 8));
  QUIREL_ASSIGN(auto starts, world_when(row, 9));
  e["starts"] = when_json(starts);
  QUIREL_ASSIGN(auto ends, world_when(row, 13));
  e["ends"] = when_json(ends);
  QUIREL_ASSIGN(auto clock_text, strict_optional_text(row, 17));
  if (clock_text) {
    auto clock = world_json(*clock_text);
    if (!clock) return conversion_error(row, 17, "not JSON");
    e["clock"] = std::move(*clock);
  } else {
    e["clock"] = nullptr;
  }
  QUIREL_ASSIGN(auto clock_start, row.optional_int_value(18));
  e["clockStart"] = clock_start ? OrderedJson(std::to_string(*clock_start)) : OrderedJson(nullptr);
  QUIREL_ASSIGN(e["icon"], strict_text(row, 22));
  QUIREL_ASSIGN(e["color"], strict_text(row, 23));
  QUIREL_ASSIGN(e["notNames"], text_list(row, 24));
  QUIREL_ASSIGN(e["created"], strict_text(row, 19));
  QUIREL_ASSIGN(e["edited"], strict_text(row, 20));
  QUIREL_ASSIGN(auto removed, strict_optional_text(row, 21));
  e["removed"] = optional_text_json(removed);
  return e;
}

Result<OrderedJson> detail_from_row(const db::Statement& row) {
  OrderedJson d = object_for(9);
  QUIREL_ASSIGN(d["id"], strict_text(row, 0));
  QUIREL_ASSIGN(d["entryId"], strict_text(row, 1));
  QUIREL_ASSIGN(d["key"], strict_text(row, 2));
  QUIREL_ASSIGN(d["value"], strict_text(row, 3));
  QUIREL_ASSIGN(auto link, strict_optional_text(row, 4));
  d["linkId"] = optional_text_json(link);
  QUIREL_ASSIGN(d["position"], row.int_value(5));
  QUIREL_ASSIGN(auto since, world_when(row, 6));
  d["since"] = when_json(since);
  QUIREL_ASSIGN(auto source, strict_optional_text(row, 10));
  d["source"] = source ? source_json(*source) : OrderedJson(nullptr);
  return d;
}

Result<OrderedJson> connection_from_row(const db::Statement& row) {
  OrderedJson c = object_for(12);
  QUIREL_ASSIGN(c["id"], strict_text(row, 0));
  QUIREL_ASSIGN(c["a"], strict_text(row, 1));
  QUIREL_ASSIGN(c["b"], strict_text(row, 2));
  QUIREL_ASSIGN(c["label"], strict_text(row, 3));
  QUIREL_ASSIGN(c["back"], strict_text(row, 4));
  QUIREL_ASSIGN(c["position"], row.int_value(5));
  QUIREL_ASSIGN(auto since, world_when(row, 6));
  c["since"] = when_json(since);
  QUIREL_ASSIGN(auto until, world_when(row, 10));
  c["until"] = when_json(until);
  QUIREL_ASSIGN(c["rel"], strict_text(row, 14));
  QUIREL_ASSIGN(c["sub"], strict_text(row, 15));
  return c;
}

template <class Build>
Result<OrderedJson> read_rows(db::Connection& db, const std::string& sql, Build build) {
  QUIREL_ASSIGN(auto st, db.prepare(sql));
  OrderedJson list = OrderedJson::array();
  for (;;) {
    QUIREL_ASSIGN(bool row, st.step());
    if (!row) break;
    QUIREL_ASSIGN(OrderedJson item, build(st));
    list.push_back(std::move(item));
  }
  return list;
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

Result<db::Connection> open_world_file(const std::string& path) {
  if (auto nul = path.find('\0'); nul != std::string::npos) {
    return Error::sqlite("nul byte found in provided data at position: " + std::to_string(nul));
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error::message(path + " not found.");
  // The engine would wait for ever on a pipe; only a plain file is read.
  if (!S_ISREG(st.st_mode)) return Error::message("File is damaged or not a Sagery file. (not a file)");
  QUIREL_ASSIGN(db::Connection db, db::check_file_kind(path, kWorldTables, "Sagery", db::Access::ReadOnly));
  auto format = db::meta_value(db, "format");
  if (!format) return Error::message("Not a Sagery file.");
  if (*format != "sagery-world") return Error::message("Not a Sagery file \u2014 this file is a " + *format + ".");
  if (auto version = db::meta_value(db, "schema_version")) {
    auto number = strict_int64(*version);
    if (number && *number >= 2) return Error::message("Saved by a newer Sagery. Update Sagery to open it.");
  }
  return db;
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

Result<OrderedJson> read_world(db::Connection& db, const std::string& path) {
  QUIREL_ASSIGN(auto entry_columns, columns_of(db, "entries"));
  QUIREL_ASSIGN(auto detail_columns, columns_of(db, "details"));
  QUIREL_ASSIGN(auto connection_columns, columns_of(db, "connections"));

  // Every name pasted below is one of this program's own column names.
  bool has_not_names = false;
  for (const auto& n : entry_columns) has_not_names = has_not_names || n == "not_names";
  const std::string entries_sql =
      "SELECT id, type, name, kind, aliases, summary, body, home_id, reach,\n"
      "start_world, start_at, start_precision, " +
      column_or_null(entry_columns, "start_calendar") + ", end_world, end_at, end_precision, " +
      column_or_null(entry_columns, "end_calendar") + ",\nclock, clock_start, created, edited, removed, " +
      column_or_empty(entry_columns, "icon") + ", " + column_or_empty(entry_columns, "color") + ", " +
      (has_not_names ? "not_names" : "'[]' AS not_names") + "\nFROM entries ORDER BY rowid";
  const std::string details_sql =
      "SELECT id, entry_id, key, value, link_id, position,\nsince_world, since_at, since_precision, " +
      column_or_null(detail_columns, "since_calendar") + ", " + column_or_null(detail_columns, "source") +
      "\nFROM details ORDER BY entry_id, position";
  const std::string connections_sql =
      "SELECT id, a, b, label, back, position,\nsince_world, since_at, since_precision, " +
      column_or_null(connection_columns, "since_calendar") + ",\nuntil_world, until_at, until_precision, " +
      column_or_null(connection_columns, "until_calendar") + ", " + column_or_empty(connection_columns, "rel") +
      ", " + column_or_empty(connection_columns, "sub") + "\nFROM connections ORDER BY position, rowid";

  QUIREL_ASSIGN(OrderedJson entries, read_rows(db, entries_sql, entry_from_row));
  QUIREL_ASSIGN(OrderedJson details, read_rows(db, details_sql, detail_from_row));
  QUIREL_ASSIGN(OrderedJson connections, read_rows(db, connections_sql, connection_from_row));

  QUIREL_ASSIGN(auto tree_rows, meta_rows(db, "tree:%"));
  // A later row of the same key replaces an earlier one; a row that is not
  // an object is skipped and replaces nothing.
  std::map<std::string, OrderedJson> tree_map;
  for (auto& [key, value] : tree_rows) {
    auto tree = world_json(value);
    if (tree && tree->is_object()) tree_map[key] = std::move(*tree);
  }
  OrderedJson trees = OrderedJson::object();
  for (auto& [key, tree] : tree_map) trees[key] = std::move(tree);
  QUIREL_ASSIGN(auto same_rows, meta_rows(db, "same:%"));
  std::map<std::string, std::string> same_map;
  for (auto& [key, value] : same_rows) same_map[key] = std::move(value);
  OrderedJson same = OrderedJson::object();
  for (auto& [key, value] : same_map) same[key] = std::move(value);

  OrderedJson world = OrderedJson::object();
  world["id"] = db::meta_value(db, "world_id").value_or("");
  world["name"] = db::meta_value(db, "name").value_or("");
  world["path"] = path;
  world["entries"] = std::move(entries);
  world["details"] = std::move(details);
  world["connections"] = std::move(connections);
  world["trees"] = std::move(trees);
  world["same"] = std::move(same);
  return world;
}

}  // namespace quirel::world
