/*
 * Keeps a book's link to its world as two rows of the book's meta table, and answers what the file
 * system knows of a path. Each writer runs in one transaction, and an early return from any step
 * skips the commit. The path functions share no state and deal with NUL first, since c_str() hands
 * the system only the text before it.
 */
#include "world/world_link.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "base/text.h"
#include "world/lore_tables.h"
#include "world/world_file.h"

namespace quirel::world {

Status write_world_link(db::Connection& db, const std::string& world_id, const std::string& path) {
  QUIREL_ASSIGN(db::Transaction tx, db::Transaction::begin(db));
  {
    QUIREL_ASSIGN(auto id, db.prepare("INSERT OR REPLACE INTO meta (k, v) VALUES ('world_id', ?1)"));
    id.bind(1, world_id);
    QUIREL_TRY(id.run());
    QUIREL_ASSIGN(auto where, db.prepare("INSERT OR REPLACE INTO meta (k, v) VALUES ('world_path', ?1)"));
    where.bind(1, path);
    QUIREL_TRY(where.run());
  }
  return tx.commit();
}

Status forget_world(db::Connection& db, bool clear_links) {
  QUIREL_ASSIGN(db::Transaction tx, db::Transaction::begin(db));
  QUIREL_TRY(db.exec("DELETE FROM meta WHERE k IN ('world_id', 'world_path')"));
  if (clear_links) {
    // Only these two constant names are ever pasted into the statement.
    for (const char* table : {"lore_links", "lore_scenes"}) {
      // Deleting from a missing table is an SQL error, which would return before the commit and
      // keep the meta rows too.
      QUIREL_ASSIGN(bool there, table_exists(db, table));
      if (there) QUIREL_TRY(db.exec(std::string("DELETE FROM ") + table));
    }
  }
  return tx.commit();
}

std::string path_to_store(const std::string& given) {
  if (given.find('\0') != std::string::npos) return given;
  // Given a null buffer, realpath allocates the result with malloc, hence std::free.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(given.c_str(), nullptr), &std::free);
  if (!real) return given;
  std::string canonical = real.get();
  // Resolving a symbolic link can change the name's ending, so the path rule is asked again of the
  // result.
  if (!valid_utf8(canonical) || !drive_path(canonical)) return given;
  return canonical;
}

bool path_exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string changed_stamp(const std::string& path) {
  if (path.find('\0') != std::string::npos) return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return {};
  // Fractions of a millisecond are cut: 5 s and 250999999 ns give 5250.
  long long ms = static_cast<long long>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return std::to_string(ms);
}

}  // namespace quirel::world
