// The world-file readers: the input's fields written into every column of a
// world file's rows (an entry, a detail, a connection, a tree and a "same"
// row), then the file read through its gate as the Lore panel asks for it:
// the answer must be JSON of the answer's shape, holding the entry's id as
// it was written; and the first field given straight to the JSON and path
// readers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "fields.h"
#include "support/harness.h"
#include "support/world_tables.h"
#include "world/world_file.h"

namespace {

const std::string kSchema = quirel::testing::world_tables() +
                            "INSERT INTO meta VALUES ('format', 'sagery-world'), ('world_id', 'W1'), ('name', 'Erde');";

struct World {
  quirel::testing::TempDir dir;
  std::string path = dir.file("Erde.sagery");
  World() {
    auto db = quirel::db::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db || !db->exec(kSchema)) __builtin_trap();
  }
};

using Ordered = nlohmann::ordered_json;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

// An object whose members are exactly these, in this order.
void members(const Ordered& o, std::initializer_list<std::string_view> names) {
  check(o.is_object() && o.size() == names.size());
  auto it = o.begin();
  for (std::string_view name : names) check((it++).key() == name);
}

bool decimal(const Ordered& v) {
  if (!v.is_string()) return false;
  std::string_view t = v.get_ref<const std::string&>();
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}
void text_or_null(const Ordered& v) { check(v.is_string() || v.is_null()); }
void texts(const Ordered& v) {
  check(v.is_array());
  for (const auto& item : v) check(item.is_string());
}
void when(const Ordered& v) {
  if (v.is_null()) return;
  members(v, {"world", "at", "precision", "calendar"});
  check(v["world"].is_string() && decimal(v["at"]) && v["precision"].is_string());
  text_or_null(v["calendar"]);
}

void entry_shape(const Ordered& e) {
  members(e, {"id", "type", "name", "kind", "aliases", "summary", "body", "homeId", "reach", "starts", "ends", "clock",
              "clockStart", "icon", "color", "notNames", "created", "edited", "removed"});
  for (const char* k : {"id", "type", "name", "kind", "summary", "body", "icon", "color", "created", "edited"}) {
    check(e[k].is_string());
  }
  for (const char* k : {"aliases", "reach", "notNames"}) texts(e[k]);
  text_or_null(e["homeId"]);
  text_or_null(e["removed"]);
  when(e["starts"]);
  when(e["ends"]);
  check(e["clockStart"].is_null() || decimal(e["clockStart"]));
}

void detail_shape(const Ordered& d) {
  members(d, {"id", "entryId", "key", "value", "linkId", "position", "since", "source"});
  for (const char* k : {"id", "entryId", "key", "value"}) check(d[k].is_string());
  text_or_null(d["linkId"]);
  check(d["position"].is_number_integer());
  when(d["since"]);
  if (d["source"].is_null()) return;
  members(d["source"], {"bookId", "bookTitle", "paragraphId", "sceneId", "chapter", "quote"});
  for (const auto& member : d["source"]) check(member.is_string());
}

void connection_shape(const Ordered& c) {
  members(c, {"id", "a", "b", "label", "back", "position", "since", "until", "rel", "sub"});
  for (const char* k : {"id", "a", "b", "label", "back", "rel", "sub"}) check(c[k].is_string());
  check(c["position"].is_number_integer());
  when(c["since"]);
  when(c["until"]);
}

// The answer parses as JSON of the world's shape and names the file's path.
Ordered world_shape(const std::string& text, const std::string& path) {
  Ordered w = Ordered::parse(text, nullptr, false);
  check(!w.is_discarded());
  members(w, {"id", "name", "path", "entries", "details", "connections", "trees", "same"});
  check(w["id"].is_string() && w["name"].is_string() && w["path"] == path);
  check(w["entries"].is_array() && w["details"].is_array() && w["connections"].is_array());
  for (const auto& e : w["entries"]) entry_shape(e);
  for (const auto& d : w["details"]) detail_shape(d);
  for (const auto& c : w["connections"]) connection_shape(c);
  check(w["trees"].is_object() && w["same"].is_object());
  for (const auto& tree : w["trees"]) check(tree.is_object());
  for (const auto& same : w["same"]) check(same.is_string());
  return w;
}

// Puts one row of `columns` values into `table`, field by field.
void put_row(quirel::db::Connection& db, const std::string& table, int columns,
             const std::vector<std::string>& fields, std::size_t& next) {
  std::string sql = "INSERT INTO " + table + " VALUES (";
  for (int i = 1; i <= columns; ++i) sql += (i > 1 ? ", ?" : "?") + std::to_string(i);
  auto st = db.prepare(sql + ")");
  if (!st) __builtin_trap();
  for (int i = 1; i <= columns; ++i) st->bind(i, quirel::fuzz::field(fields, next++));
  (void)st->run();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World();
  auto fields = quirel::fuzz::fields(data, size);
  (void)quirel::world::world_json(fields[0]);
  (void)quirel::world::world_json(fields[0], true);
  (void)quirel::world::source_json(fields[0]);
  (void)quirel::world::drive_path(fields[0]);

  {
    auto db = quirel::db::Connection::open(world->path, SQLITE_OPEN_READWRITE);
    if (!db) __builtin_trap();
    // The fuzzer's own writes need no syncing: each input would wait on the disk.
    (void)db->exec("PRAGMA synchronous = OFF");
    if (!db->exec("DELETE FROM entries; DELETE FROM details; DELETE FROM connections;"
                  " DELETE FROM meta WHERE k LIKE 'tree:%' OR k LIKE 'same:%';")) {
      __builtin_trap();
    }
    std::size_t next = 0;
    put_row(*db, "entries", 25, fields, next);
    put_row(*db, "details", 11, fields, next);
    put_row(*db, "connections", 16, fields, next);
    auto meta = db->prepare("INSERT OR REPLACE INTO meta VALUES ('tree:' || ?1, ?2), ('same:' || ?1, ?2)");
    if (!meta) __builtin_trap();
    meta->bind(1, quirel::fuzz::field(fields, next)).bind(2, quirel::fuzz::field(fields, next + 1));
    (void)meta->run();
  }
  auto db = quirel::world::open_world_file(world->path);
  if (!db) return 0;
  auto text = quirel::world::read_world_text(*db, world->path);
  if (!text) {
    check(!text.error().text().empty());
    return 0;
  }
  Ordered w = world_shape(*text, world->path);
  // The one entry, a detail and a connection were all read whole.
  check(w["entries"].size() == 1 && w["details"].size() == 1 && w["connections"].size() == 1);
  check(w["entries"][0]["id"] == quirel::fuzz::field(fields, 0));
  return 0;
}
