// Reading the world file the calling window's book is connected to. A task:
// the book's slot is held only for its two meta rows, never while the world
// file is open, so a slow world file never holds up saving.
#include "commands/book_world.h"
#include "commands/router.h"
#include "db/book_file.h"
#include "world/world_file.h"

namespace quirel {

Result<BookWorldLink> book_world_link(Context& ctx, const std::string& window) {
  QUIREL_ASSIGN(BookGuard guard, ctx.open.with_book(window));
  BookWorldLink link;
  link.world_id = db::meta_value(guard.db(), "world_id").value_or("");
  link.world_path = db::meta_value(guard.db(), "world_path").value_or("");
  return link;
}

Result<std::string> connected_world_path(Context& ctx, const std::string& window) {
  QUIREL_ASSIGN(BookWorldLink link, book_world_link(ctx, window));
  if (link.world_id.empty() || link.world_path.empty()) return Error::message("Book is not connected to a world.");
  return world::drive_path(link.world_path);
}

namespace {

Result<std::string> read_connected_world(Context& ctx, const std::string& window) {
  QUIREL_ASSIGN(std::string path, connected_world_path(ctx, window));
  QUIREL_ASSIGN(db::Connection db, world::open_world_file(path));
  return world::read_world_text(db, path);
}

// A big world is answered as text made while its rows are read.
void world_read(Context& ctx, Call& call) {
  auto world = read_connected_world(ctx, call.window);
  if (!world) return call.reply.fail(world.error());
  call.reply.ok_json(std::move(*world));
}

constexpr Command kTable[] = {
    {"world_read", world_read, true},
};

}  // namespace

const std::span<const Command> kWorldReadCommands = kTable;

}  // namespace quirel
