// The book's world-link rows for the Lore panel: scene dates and places, and
// paragraph links. Labels, not writing: nothing here enters the history.
#include "commands/args.h"
#include "commands/router.h"
#include "world/lore_tables.h"

namespace quirel {

namespace {

// Reads and writes the book's scene and link rows on behalf of the window. Writers take their
// arguments apart first and only then ask for the window's book, so a bad argument is answered
// without holding it. Each handler then keeps its guard until it returns, which covers both the
// database work and the reply. This template is the shared first step for record arguments: fetch
// the JSON value, then let the given reader turn it into a T.
template <class T, class Reader>
Result<T> record_arg(const Call& call, std::string_view key, Reader read) {
  QUIREL_ASSIGN(Json value, arg_value(call, key));
  auto record = read(value);
  // The reader's own words are wrapped with the command and key, so the reply can tell which
  // argument was wrong.
  if (!record) return args_error(call, key, record.error().text());
  return record;
}

void world_scenes(Context& ctx, Call& call) {
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  auto scenes = world::read_scene_lore(guard->db());
  if (!scenes) return call.reply.fail(scenes.error());
  // Begun as an array so that a book with no rows answers [] and not null.
  OrderedJson answer = OrderedJson::array();
  for (const auto& s : *scenes) answer.push_back(world::scene_lore_json_value(s));
  call.reply.ok(std::move(answer));
}

void world_scene_set(Context& ctx, Call& call) {
  auto arg = record_arg<world::SceneLoreArg>(call, "scene", world::scene_lore_json);
  if (!arg) return call.reply.fail(arg.error());
  // The scene's own faults are said even in a window without a book.
  auto scene = world::checked_scene(*arg);
  if (!scene) return call.reply.fail(scene.error());
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  // Writes the record that checked_scene returned, not the argument as it was sent.
  reply_unit(call.reply, world::write_scene_lore(guard->db(), *scene));
}

void world_links(Context& ctx, Call& call) {
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  auto links = world::read_lore_links(guard->db());
  if (!links) return call.reply.fail(links.error());
  OrderedJson answer = OrderedJson::array();
  for (const auto& l : *links) answer.push_back(world::lore_link_json_value(l));
  call.reply.ok(std::move(answer));
}

void world_link_put(Context& ctx, Call& call) {
  // The link must read as a whole record before the book is asked for, so a malformed one changes
  // nothing.
  auto link = record_arg<world::LoreLink>(call, "link", world::lore_link_json);
  if (!link) return call.reply.fail(link.error());
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  reply_unit(call.reply, world::put_lore_link(guard->db(), *link));
}

void world_link_drop(Context& ctx, Call& call) {
  auto id = arg_text(call, "id");
  if (!id) return call.reply.fail(id.error());
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  reply_unit(call.reply, world::drop_lore_link(guard->db(), *id));
}

// All five run as book commands, the two that only read included, since each one needs the
// window's book.
constexpr Command kTable[] = {
    {"world_link_drop", world_link_drop, Runs::book}, {"world_link_put", world_link_put, Runs::book},
    {"world_links", world_links, Runs::book},         {"world_scene_set", world_scene_set, Runs::book},
    {"world_scenes", world_scenes, Runs::book},
};

}  // namespace

const std::span<const Command> kWorldLinkCommands = kTable;

}  // namespace quirel
