// The book's connection to its world: a cheap look for the Lore panel's
// loop, connecting (or re-pointing at the same world's moved file) and
// forgetting. The world file is only read; the book's slot is never held
// while it is open.
#include "commands/args.h"
#include "commands/book_world.h"
#include "commands/router.h"
#include "db/book_file.h"
#include "world/hand_off.h"
#include "world/world_file.h"
#include "world/world_link.h"

namespace quirel {

namespace {

struct WorldState {
  bool installed = false;
  bool connected = false;
  bool found = false;
  std::string path;
  std::string world_id;
  std::string name;
  std::string changed;
  std::string trouble;
  // Another program held the file locked: nothing in it was read.
  bool busy = false;

  OrderedJson json() const {
    OrderedJson out = OrderedJson::object();
    out["installed"] = installed;
    out["connected"] = connected;
    out["found"] = found;
    out["path"] = path;
    out["worldId"] = world_id;
    out["name"] = name;
    out["changed"] = changed;
    out["trouble"] = trouble;
    if (busy) out["busy"] = true;
    return out;
  }
};

constexpr const char* kDifferentWorld = "That file is a different world from this book's.";
constexpr const char* kBusyWorld = "World file is busy in another program. Try again in a moment.";

// True when the look is complete without asking where Sagery is: the file
// was there and either would not open, was busy, or holds this book's world.
// A busy file is said at once, never waited for: the Lore panel looks again
// at its next tick, and the window answers meanwhile.
bool look_at_world_file(WorldState& state) {
  auto checked = world::drive_path(state.path);
  if (!checked) {
    state.trouble = checked.error().text();
    return false;
  }
  if (!world::path_exists(state.path)) return false;
  state.found = true;
  state.changed = world::changed_stamp(state.path);
  std::optional<std::string> file_id;
  {
    auto db = world::open_world_file_now(state.path);
    if (!db || !*db) {
      if (!db) state.trouble = db.error().text();
      state.busy = db && !*db;
      state.installed = true;
      return true;
    }
    state.name = db::meta_value(**db, "name").value_or("");
    file_id = db::meta_value(**db, "world_id");
  }
  if (!file_id || *file_id != state.world_id) {
    state.found = false;
    state.trouble = kDifferentWorld;
    return false;
  }
  state.installed = true;
  return true;
}

Result<WorldState> world_state_of(Context& ctx, Call& call) {
  QUIREL_ASSIGN(BookWorldLink link, book_world_link(ctx, call));
  WorldState state;
  state.connected = !link.world_id.empty() && !link.world_path.empty();
  state.path = std::move(link.world_path);
  state.world_id = std::move(link.world_id);
  if (state.connected && look_at_world_file(state)) return state;
  state.installed = world::sagery_exe().has_value();
  return state;
}

void reply_state(Context& ctx, Call& call) {
  auto state = world_state_of(ctx, call);
  if (!state) return call.reply.fail(state.error());
  call.reply.ok(state->json());
}

void world_state(Context& ctx, Call& call) { reply_state(ctx, call); }

Status connect(Context& ctx, const Call& call, const std::string& given) {
  QUIREL_TRY(world::drive_path(given));
  std::optional<std::string> file_id;
  {
    QUIREL_ASSIGN(std::optional<db::Connection> db, world::open_world_file_now(given));
    if (!db) return Error::message(kBusyWorld);
    file_id = db::meta_value(*db, "world_id");
  }
  // An empty id would store a link that reads as no connection at all.
  if (!file_id || file_id->empty()) return Error::message("Cannot use this world file \u2014 it has no ID.");
  QUIREL_ASSIGN(BookWorldLink link, book_world_link(ctx, call));
  if (!link.world_id.empty() && link.world_id != *file_id) {
    return Error::message("Different world from this book's. Nothing changed.");
  }
  std::string stored = world::path_to_store(given);
  {
    QUIREL_ASSIGN(BookGuard guard, ctx.open.with_book(call.window));
    QUIREL_TRY(world::write_world_link(guard.db(), *file_id, stored));
  }
  // The book is connected whether or not Sagery is here to be told.
  (void)world::run_sagery(stored, {}, ctx.open.window_book_path(call.window));
  return {};
}

void world_connect(Context& ctx, Call& call) {
  auto path = arg_path(call, "path");
  if (!path) return call.reply.fail(path.error());
  if (auto done = connect(ctx, call, *path); !done) return call.reply.fail(done.error());
  reply_state(ctx, call);
}

void world_forget(Context& ctx, Call& call) {
  auto clear = arg_bool(call, "clearLinks");
  if (!clear) return call.reply.fail(clear.error());
  {
    auto guard = ctx.open.with_book(call.window);
    if (!guard) return call.reply.fail(guard.error());
    if (auto done = world::forget_world(guard->db(), *clear); !done) return call.reply.fail(done.error());
  }
  reply_state(ctx, call);
}

constexpr Command kTable[] = {
    {"world_connect", world_connect, Runs::book},
    {"world_forget", world_forget, Runs::book},
    {"world_state", world_state, Runs::book},
};

}  // namespace

const std::span<const Command> kWorldConnectionCommands = kTable;

}  // namespace quirel
