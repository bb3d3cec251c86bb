// Small reading-copy files for tests: the tables a copy has, with the meta
// rows a test asks for.
#pragma once

#include <map>
#include <string>

#include "db/sqlite.h"

namespace quirel::testing {

// Writes a file at `path` holding `meta` (key → value) and, unless
// `with_marks` is false, an empty reading_marks table with `marks` rows.
inline void write_copy(const std::string& path, const std::map<std::string, std::string>& meta, int marks = 0,
                       bool with_marks = true) {
  auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) return;
  (void)db->exec("CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT NOT NULL)");
  if (with_marks) {
    (void)db->exec(
        "CREATE TABLE reading_marks (id TEXT PRIMARY KEY, paragraph_id TEXT NOT NULL, note TEXT NOT NULL DEFAULT '',"
        " at TEXT NOT NULL)");
    for (int i = 0; i < marks; ++i) {
      auto st = db->prepare("INSERT INTO reading_marks (id, paragraph_id, at) VALUES (?1, 'p', 'now')");
      if (st) (void)st->bind(1, std::string("m").append(std::to_string(i))).run();
    }
  }
  for (const auto& [k, v] : meta) {
    auto st = db->prepare("INSERT INTO meta (k, v) VALUES (?1, ?2)");
    if (st) (void)st->bind(1, k).bind(2, v).run();
  }
}

}  // namespace quirel::testing
