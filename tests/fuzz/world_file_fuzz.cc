// The world-file readers: the input's fields written into every column of a
// world file's rows (an entry, a detail, a connection, a tree and a "same"
// row), then the file read through its gate as the Lore panel asks for it;
// and the first field given straight to the JSON and path readers.
#include <cstddef>
#include <cstdint>
#include <string>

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
  auto tree = quirel::world::read_world(*db, world->path);
  auto text = quirel::world::read_world_text(*db, world->path);
  // The answer written as text says what the tree says, or fails the same way.
  if (tree && (!text || *text != quirel::answer_json(*tree))) __builtin_trap();
  if (!tree && (text || text.error().text() != tree.error().text())) __builtin_trap();
  return 0;
}
