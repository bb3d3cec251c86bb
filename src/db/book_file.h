// The .quirel book file as a format: the tables a book may hold, the settings
// of every connection to a book, the check that admits a file as a book, the
// small readers of its labels, and the making of a new book.
//
// A connection that opens a book is made in this order: check_file_kind (the
// catalogue), check_book_kind, set_book_pragmas, then check_book_format (which
// migrates): nothing is written to a file before it is known to be a book. A
// new book is made by create_book, which migrates instead of checking.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "db/sqlite.h"

namespace quirel::db {

// The tables a book or a reading copy may hold; the world-link tables are
// made on first use by the world links, but a book that has them opens.
inline constexpr std::array<std::string_view, 8> kBookTables = {"meta", "chapters",      "scenes",      "paragraphs",
                                                                "log",  "reading_marks", "lore_scenes", "lore_links"};

// The word refusals use for a book or a reading copy.
inline constexpr std::string_view kBookKind = "Quirel";

inline constexpr std::string_view kBookFormat = "quirel-book";
inline constexpr std::int64_t kSchemaVersion = 3;

// The opening safety check with the book's tables and kind word. The short
// look of book_check and the reading of a reading copy stop here.
Result<Connection> check_book_file_kind(const std::string& path);

// Opens an existing book ready for use: the safety check, the book settings,
// then the format check with its migration. Callers test that the file exists
// first; a missing path would be created as an empty database and refused as
// "Not a Quirel book.". Another program's lock is waited out for the engine's
// busy wait, the migration's writes included, and one that stays is refused
// as refusal_on says, with nothing of the migration written.
Result<Connection> open_book_file(const std::string& path);

// As open_book_file, with `admit` run on the migrated book before anything
// the migration wrote is kept: a file it refuses (tables that cannot be read
// as a book's) is left as it was, and its refusal is the answer.
Result<Connection> open_book_file(const std::string& path, const std::function<Status(Connection&)>& admit);

// Opens an existing book as open_book_file does, but only when that writes
// nothing to it: a rollback journal already, the current format, nothing to
// migrate. Anything else is an error and the file is left as it was; the
// caller then opens it the ordinary way when it is really asked for.
Result<Connection> open_book_file_as_is(const std::string& path);

// Copies `book` as it was last committed into the new, empty file at `to`,
// page for page, in one read of the book: pages another program has written
// and not committed are never copied. That program's writing is waited out
// for the engine's busy wait like any read; a lock that stays is the
// engine's failure (held_elsewhere), with `to` left as the caller made it.
Status copy_book_as_committed(Connection& book, const std::string& to);

// Makes a new book at `path`, where nothing exists yet: every table and index,
// and the meta rows format, schema_version, book_id and title. The connection
// is handed back open for the starter outline. A failure leaves whatever was
// already written in the new file.
Result<Connection> create_book(const std::string& path, std::string_view book_id, std::string_view title);

// Rollback journal (refused when the file answers another mode) and foreign
// keys; full syncing comes with the connection itself.
Status set_book_pragmas(Connection& db);

// Refuses a file that records no format ("Not a Quirel book.") or another
// kind's format ("Not a book — this file is a …").
Status check_book_kind(Connection& db);

// Admits an existing file as a book: its kind, a schema version this program
// knows, then the migration that brings it up to date.
Status check_book_format(Connection& db);

// The stored schema_version as a signed 64-bit decimal; 0 when it is missing,
// unreadable or not such a number. Never fails.
std::int64_t schema_version_of(Connection& db);

// The `v` of the meta row with key `key`; none when there is no such row, no
// meta table, a value that is not text, or any other failure.
std::optional<std::string> meta_value(Connection& db, std::string_view key);

// The column names of `table` in column order; empty when no such table.
Result<std::vector<std::string>> table_column_names(Connection& db, std::string_view table);

// The words a refusal uses for a file of another kind.
std::string format_display_name(std::string_view format);

}  // namespace quirel::db
