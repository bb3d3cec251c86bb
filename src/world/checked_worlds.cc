/*
 * Keeps the row queries of world files that were already checked, in a small table shared by the
 * whole process. A caller first takes a stamp of the open file, then asks for the queries kept
 * under that path and stamp, and after a check of its own stores the new ones. A doubtful sign
 * while stamping gives no stamp, which costs a fresh check rather than risking stale queries.
 */
#include "world/checked_worlds.h"

#include <cerrno>
#include <map>
#include <mutex>

namespace quirel::world {

namespace {

// Enough for every world a session's windows read; past it the oldest
// check is simply made again.
constexpr std::size_t kKept = 16;

struct Kept {
  FileStamp stamp;
  WorldQueries queries;
  std::uint64_t used = 0;
};

// Guards both g_kept and g_clock. The clock rises with each hit and each store, so the smallest
// `used` marks the entry left alone longest.
std::mutex g_mutex;
std::map<std::string, Kept> g_kept;
std::uint64_t g_clock = 0;

// SQLite stores its header integers big-endian whatever the machine: 00 00 01 02 reads as 258.
std::uint32_t big_endian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

std::optional<FileStamp> locked_stamp(db::Connection& db, const std::string& path, const struct stat& before) {
  const char* name = sqlite3_db_filename(db.raw(), "main");
  if (!name || sqlite3_uri_boolean(name, "immutable", 0)) return std::nullopt;
  // The header as the engine's own open file holds it, read under its lock.
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db.raw(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods) {
    return std::nullopt;
  }
  unsigned char header[100] = {};
  if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK) return std::nullopt;
  // Bytes 18 and 19 are SQLite's write and read versions: 1 means rollback journal, 2 means
  // write-ahead log.
  if (header[18] != 1 || header[19] != 1) return std::nullopt;
  struct stat wal {};
  // lstat also sees a dangling link, and an error other than "no such file" counts as a log being
  // there.
  if (::lstat((path + "-wal").c_str(), &wal) == 0 || errno != ENOENT) return std::nullopt;
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != before.st_dev ||
      now.st_ino != before.st_ino) {
    return std::nullopt;
  }
  FileStamp stamp;
  stamp.dev = now.st_dev;
  stamp.ino = now.st_ino;
  stamp.size = now.st_size;
  stamp.mtime_s = now.st_mtim.tv_sec;
  stamp.mtime_ns = now.st_mtim.tv_nsec;
  stamp.ctime_s = now.st_ctim.tv_sec;
  stamp.ctime_ns = now.st_ctim.tv_nsec;
  stamp.change_counter = big_endian(header + 24);
  stamp.schema_cookie = big_endian(header + 40);
  return stamp;
}

std::optional<WorldQueries> checked_world(const std::string& path, const FileStamp& stamp) {
  std::lock_guard lock(g_mutex);
  auto it = g_kept.find(path);
  if (it == g_kept.end() || !(it->second.stamp == stamp)) return std::nullopt;
  it->second.used = ++g_clock;
  return it->second.queries;
}

void remember_checked_world(const std::string& path, const FileStamp& stamp, WorldQueries queries) {
  std::lock_guard lock(g_mutex);
  // A path already kept is overwritten in place, so it pushes no other entry out.
  if (!g_kept.contains(path) && g_kept.size() >= kKept) {
    auto oldest = g_kept.begin();
    for (auto it = g_kept.begin(); it != g_kept.end(); ++it) {
      if (it->second.used < oldest->second.used) oldest = it;
    }
    g_kept.erase(oldest);
  }
  g_kept[path] = Kept{stamp, std::move(queries), ++g_clock};
}

}  // namespace quirel::world
