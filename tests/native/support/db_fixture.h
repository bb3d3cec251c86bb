// Small helpers for tests that build SQLite files from SQL and read them back.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "db/sqlite.h"

namespace quirel::testing {

// Writes a file with plain SQL, bypassing every check of the program.
inline void build_file(const std::string& path, const std::string& sql) {
  auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(db) << db.error().text();
  auto done = db->exec(sql);
  ASSERT_TRUE(done) << done.error().text() << "\n" << sql;
}

// Every row of a query, each value as text and NULL as "NULL".
inline std::vector<std::vector<std::string>> rows_of(db::Connection& db, const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  auto st = db.prepare(sql);
  EXPECT_TRUE(st) << (st ? "" : st.error().text()) << "\n" << sql;
  if (!st) return out;
  for (;;) {
    auto more = st->step();
    EXPECT_TRUE(more) << (more ? "" : more.error().text());
    if (!more || !more.value()) break;
    std::vector<std::string> row;
    for (int c = 0; c < st->column_count(); ++c) row.push_back(st->is_null(c) ? "NULL" : st->text(c));
    out.push_back(std::move(row));
  }
  return out;
}

inline std::vector<std::vector<std::string>> rows_of(const std::string& path, const std::string& sql) {
  auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE);
  EXPECT_TRUE(db) << db.error().text();
  if (!db) return {};
  return rows_of(*db, sql);
}

// One column of a query, for lists of names.
inline std::vector<std::string> column_of(db::Connection& db, const std::string& sql) {
  std::vector<std::string> out;
  for (auto& row : rows_of(db, sql)) out.push_back(row.at(0));
  return out;
}

inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quirel::testing
