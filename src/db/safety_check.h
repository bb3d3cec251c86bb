// The gate every SQLite file passes before the program touches its tables:
// books, reading copies and world files alike. A file is admitted only when
// its catalogue holds plain tables with the kind's own names and plain column
// indexes on them, so nothing in a file can run code of its own (triggers,
// views, virtual tables, computed columns, expression indexes).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "db/sqlite.h"

namespace quirel::db {

// Opens `path` read-write (creating an empty database when nothing is there)
// with the defensive settings and full syncing, so every connection that
// writes a book or a reading copy keeps what it answered, then reads the whole catalogue and refuses
// anything a file of the kind may not hold. `tables` are the kind's table
// names; `kind` is the word the refusals use ("Quirel", "Sagery").
//
// The connection has no engine mutex: its owner keeps it to one thread at a
// time. Journal mode and the other book settings come afterwards. A journal
// or log beside a file opened read-write that someone else could have
// written refuses the open with nothing changed, and the connection never
// takes one in later either (db/side_file_guard.h). A file another program
// holds locked past the busy wait is refused with the engine's own failure
// (held_elsewhere), never as a damaged file.
enum class Access {
  ReadWrite,  // creates an empty database when nothing is at the path
  ReadOnly,   // never writes or creates, nothing beside it either; for files another program owns
};

Result<Connection> check_file_kind(const std::string& path, std::span<const std::string_view> tables,
                                   std::string_view kind, Access access = Access::ReadWrite);

// The two halves of check_file_kind, for a reader that can tell the file is
// unchanged since its last check: the open with its settings (before any
// catalogue is read), and the catalogue check itself.
Result<Connection> open_file_of_kind(const std::string& path, std::string_view kind, Access access);
Status check_catalogue(Connection& db, std::span<const std::string_view> tables, std::string_view kind);

// The file at `path` opened read-write as it is, never made: the settings of
// every connection (the busy wait, the guarded side files) and nothing read
// or locked yet. None when no regular file is there to open.
Result<Connection> open_existing_file(const std::string& path);

// The catalogue tokeniser: quoted runs, bracketed names and comments vanish,
// white space separates, a run of letters, digits and "_" is one upper-cased
// word, and every other character is a token by itself.
std::vector<std::string> sql_tokens(std::string_view sql);

}  // namespace quirel::db
