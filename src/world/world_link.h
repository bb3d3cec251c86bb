// Writing and dropping a book's link to its world (the meta rows world_id
// and world_path), and the facts about the world file that the connection
// reports. The caller holds the book's lock for the connection.
#pragma once

#include <string>

#include "base/error.h"
#include "db/sqlite.h"

namespace quirel::world {

// Both rows in one transaction; a failure leaves the book as it was.
Status write_world_link(db::Connection& db, const std::string& world_id, const std::string& path);

// Both rows gone, and with `clear_links` every row of lore_links and
// lore_scenes, in one transaction. A book without those tables keeps
// having none: nothing is made to be emptied.
Status forget_world(db::Connection& db, bool clear_links);

// The path a connection stores: the file system's canonical form when it
// passes the path rule and is UTF-8 text, else the path as given.
std::string path_to_store(const std::string& given);

// Whether anything is at the path; a path holding NUL names nothing.
bool path_exists(const std::string& path);

// The file's last write as decimal milliseconds since 1970 UTC; empty when
// it cannot be read or is earlier.
std::string changed_stamp(const std::string& path);

}  // namespace quirel::world
