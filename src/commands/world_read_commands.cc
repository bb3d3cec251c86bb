// Reading the world file the calling window's book is connected to. In the
// window's book queue for the two meta rows only; the world file is read
// beside the queue, so a slow world file never holds up saving, and reads
// waiting on it wait in a queue of their own rather than each on a thread.
#include "commands/book_world.h"
#include "commands/router.h"
#include "db/book_file.h"
#include "world/world_file.h"

namespace quirel {

Result<BookWorldLink> book_world_link(Context& ctx, const Call& call) {
  QUIREL_ASSIGN(BookGuard guard, ctx.open.with_book(call.window));
  BookWorldLink link;
  auto st = guard.db().prepare("SELECT k, v FROM meta WHERE k IN ('world_id', 'world_path')");
  // A failing row reads as empty, as a failing query does, but for a book
  // another program holds locked: that is no book without a world.
  if (!st) {
    if (db::held_elsewhere(st.error())) return db::refusal_on(guard.path(), st.error());
    return link;
  }
  for (;;) {
    auto row = st->step();
    if (!row && db::held_elsewhere(row.error())) return db::refusal_on(guard.path(), std::move(row).error());
    if (!row || !*row) break;
    if (st->column_type(1) != SQLITE_TEXT) continue;
    (st->text(0) == "world_id" ? link.world_id : link.world_path) = st->text(1);
  }
  return link;
}

Result<std::string> connected_world_path(Context& ctx, const Call& call) {
  QUIREL_ASSIGN(BookWorldLink link, book_world_link(ctx, call));
  if (link.world_id.empty() || link.world_path.empty()) return Error::message("Book is not connected to a world.");
  return world::drive_path(link.world_path);
}

namespace {

// A big world is answered as text made while its rows are read.
void world_read(Context& ctx, Call& call) {
  auto path = connected_world_path(ctx, call);
  if (!path) return call.reply.fail(path.error());
  ctx.queues.aside(*ctx.pool, call.window, [reply = call.reply, path = std::move(*path)]() mutable {
    auto world = db::refusal_on(path, world::read_world_file(path));
    if (!world) return reply.fail(world.error());
    reply.ok_json(std::move(*world));
  });
}

constexpr Command kTable[] = {
    {"world_read", world_read, Runs::book},
};

}  // namespace

const std::span<const Command> kWorldReadCommands = kTable;

}  // namespace quirel
