// A Sagery world file as this program reads it: only read, never written or
// created. The Lore panel gets the whole world in one answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_text.h"
#include "db/sqlite.h"

namespace quirel::world {

// The tables a world file may hold; pictures is admitted and never read.
inline constexpr std::string_view kWorldTables[] = {"meta", "entries", "details", "connections", "pictures"};

// The path rule for a book's world file: absolute (a leading "/" stands for
// a drive and its root) and named *.sagery, any ASCII case. Answers the path
// unchanged.
Result<std::string> drive_path(const std::string& path);

// Opens the world file read-only after the catalogue check, refusing a file
// that is missing (path + " not found."), not a world file, or saved by a
// newer Sagery. Nothing is written, not even a journal.
Result<db::Connection> open_world_file(const std::string& path);

// open_world_file for the main thread, which never waits on a world file:
// none, at once, while another program holds the file locked (as the world
// program does while it saves); the caller looks again later.
Result<std::optional<db::Connection>> open_world_file_now(const std::string& path);

Result<std::vector<std::string>> columns_of(db::Connection& db, std::string_view table);
// The column's name when present, else "NULL AS name" / "'' AS name".
std::string column_or_null(const std::vector<std::string>& names, std::string_view column);
std::string column_or_empty(const std::vector<std::string>& names, std::string_view column);

// The whole world as the JSON text of the answer: {id, name, path, entries,
// details, connections, trees, same}, written as the rows are read, with no
// tree of every row built first. Each row of the three lists stands on a line
// of its own, and each list's closing bracket starts a line: a line ending in
// "[" opens a list, and no other line break is in the text. `path` is
// answered as the book stores it.
// `db` is as open_world_file hands it, inside the read that checked it; the
// answer ends that read.
Result<std::string> read_world_text(db::Connection& db, const std::string& path);

// open_world_file and read_world_text in one read of the file, skipping the
// checks (and the look at its columns) when the file is unchanged since it
// last passed them.
Result<std::string> read_world_file(const std::string& path);

// JSON text within the program's nesting limit, with object members sorted
// at every depth; none for anything else. With `unique_keys` a member
// repeated within one object makes it none too.
std::optional<OrderedJson> world_json(std::string_view text, bool unique_keys = false);

// A fact's source from its JSON text: an object of the six texts, or an
// array of up to six in their order; null for anything else.
OrderedJson source_json(std::string_view text);

}  // namespace quirel::world
