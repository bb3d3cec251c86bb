// What this program learnt from checking a world file, kept for the next
// read of the same, unchanged file: that it passed the catalogue and format
// checks, and the row queries for its columns. A file is taken as unchanged
// only when it is in rollback mode with no log beside it, read under the
// connection's shared lock (so no commit can land meanwhile), and its
// identity, size, times, change counter and schema cookie all match.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.h"

namespace quirel::world {

struct WorldQueries {
  std::string entries, details, connections;
};

struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
  std::uint32_t change_counter = 0, schema_cookie = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file `db` has open at `path`, taken inside a read
// transaction that already holds the shared lock; `before` is the path's
// stat from before the connection opened it. None when the file may not be
// trusted to an earlier check: a write-ahead or immutable open, anything
// named "-wal" beside it, or another file at the path than the one opened.
std::optional<FileStamp> locked_stamp(db::Connection& db, const std::string& path, const struct stat& before);

// The queries kept for `path` at exactly this stamp.
std::optional<WorldQueries> checked_world(const std::string& path, const FileStamp& stamp);
void remember_checked_world(const std::string& path, const FileStamp& stamp, WorldQueries queries);

}  // namespace quirel::world
