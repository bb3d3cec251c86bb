// Makes a book file's schema whole and brings a file written by an older
// program up to schema version 3, in place. Every step finds out from the
// file itself whether it is needed, never from the stored version, so it runs
// on every opening and an up-to-date file comes out unchanged.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "base/error.h"
#include "db/sqlite.h"

namespace quirel::db {

// A column that older files lack. The names are pasted into ALTER TABLE, so
// rows come only from the program's own constants.
struct ColumnRow {
  std::string_view table;
  std::string_view column;
  std::string_view declaration;
};

// The book's added columns, checked and added in this order.
inline constexpr std::array<ColumnRow, 11> kAddedBookColumns = {{
    {"scenes", "title", "TEXT NOT NULL DEFAULT ''"},
    {"paragraphs", "marks", "TEXT"},
    {"chapters", "drop_cap", "INTEGER NOT NULL DEFAULT 0"},
    {"chapters", "word_target", "INTEGER NOT NULL DEFAULT 0"},
    {"reading_marks", "kind", "TEXT NOT NULL DEFAULT 'note'"},
    {"reading_marks", "from_at", "INTEGER"},
    {"reading_marks", "to_at", "INTEGER"},
    {"reading_marks", "quote", "TEXT NOT NULL DEFAULT ''"},
    {"reading_marks", "text", "TEXT NOT NULL DEFAULT ''"},
    {"reading_marks", "before_text", "TEXT NOT NULL DEFAULT ''"},
    {"reading_marks", "after_text", "TEXT NOT NULL DEFAULT ''"},
}};

// Brings the book on `db` (which has had set_book_pragmas) to schema 3 in one
// transaction. The first failing step ends it with that error and the file
// keeps what it held; inside a transaction of the caller's, the caller's
// commit or rollback decides.
Status migrate(Connection& db);

// For each row in order, adds the column when the table lacks it (names
// compared exactly). The first failure stops it; rows already done stay done.
Status add_missing_columns(Connection& db, std::span<const ColumnRow> rows);

}  // namespace quirel::db
