// Which world file the calling window's book names: the meta rows world_id
// and world_path. Shared by reading the world and the world connection.
#pragma once

#include <string>
#include <utility>

#include "commands/context.h"

namespace quirel {

struct BookWorldLink {
  std::string world_id;    // empty when missing or unreadable
  std::string world_path;  // empty when missing or unreadable
};

// Reads both rows of the book the call was sent for under the book's slot
// lock, released before answering; "No book open." without a book. A failing
// query reads as empty.
Result<BookWorldLink> book_world_link(Context& ctx, const Call& call);

// The world file's path: "Book is not connected to a world." unless both
// rows hold text, then the path rule. Existence is not tested here.
Result<std::string> connected_world_path(Context& ctx, const Call& call);

}  // namespace quirel
