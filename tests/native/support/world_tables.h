// A world file's tables as the world program writes them, for tests, fuzzing
// and benchmarks that make world files of their own. `lean` leaves out every
// column a reader must do without.
#pragma once

#include <string>

namespace quirel::testing {

inline std::string world_tables(bool lean = false) {
  std::string cal = lean ? "" : ", start_calendar TEXT";
  std::string sql = "CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT);";
  sql +=
      "CREATE TABLE entries (id TEXT, type TEXT, name TEXT, kind TEXT, aliases TEXT, summary TEXT, body TEXT,"
      " home_id TEXT, reach TEXT, start_world TEXT, start_at INTEGER, start_precision TEXT" +
      cal + ", end_world TEXT, end_at INTEGER, end_precision TEXT" + (lean ? "" : ", end_calendar TEXT") +
      ", clock TEXT, clock_start INTEGER, created TEXT, edited TEXT, removed TEXT" +
      (lean ? "" : ", icon TEXT, color TEXT, not_names TEXT") + ");";
  sql +=
      "CREATE TABLE details (id TEXT, entry_id TEXT, key TEXT, value TEXT, link_id TEXT, position INTEGER,"
      " since_world TEXT, since_at INTEGER, since_precision TEXT" +
      std::string(lean ? "" : ", since_calendar TEXT, source TEXT") + ");";
  sql +=
      "CREATE TABLE connections (id TEXT, a TEXT, b TEXT, label TEXT, back TEXT, position INTEGER,"
      " since_world TEXT, since_at INTEGER, since_precision TEXT" +
      std::string(lean ? "" : ", since_calendar TEXT") + ", until_world TEXT, until_at INTEGER, until_precision TEXT" +
      std::string(lean ? "" : ", until_calendar TEXT, rel TEXT, sub TEXT") + ");";
  sql += "CREATE TABLE pictures (id TEXT);";
  return sql;
}

}  // namespace quirel::testing
