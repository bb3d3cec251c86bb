// Hand-offs to Sagery: each checks its own arguments first, then the book's
// connection, then starts Sagery with the request and forgets it. Nothing
// is read back; Sagery asks the writer its own questions.
#include "base/text.h"
#include "commands/args.h"
#include "commands/book_world.h"
#include "commands/router.h"
#include "world/hand_off.h"

namespace quirel {

namespace {

// Turns a command's arguments into a list of flags and values and starts Sagery with it on the
// connected world. The handlers below differ only in how they check and build that list; all of
// them end in this function, which sends the success reply. Both the world path and the book's
// path go along with the request.
void hand_off(Context& ctx, Call& call, const std::vector<std::string>& request) {
  auto world = connected_world_path(ctx, call);
  if (!world) return call.reply.fail(world.error());
  auto started = world::run_sagery(*world, request, ctx.open.window_book_path(call.window));
  if (!started) return call.reply.fail(started.error());
  // Null says only that Sagery was started, not that it accepted or finished the request.
  call.reply.ok(nullptr);
}

void world_show(Context& ctx, Call& call) {
  auto entry = arg_argument_text(call, "entryId");
  if (!entry) return call.reply.fail(entry.error());
  std::vector<std::string> request;
  // An empty id is allowed here: the request stays empty and Sagery is started on the world with
  // no entry named.
  if (!entry->empty()) request = {"--entry", *entry};
  hand_off(ctx, call, request);
}

// A name or word with its ends trimmed, and the entry id exactly as sent;
// `empty_text` when either is empty.
void name_hand_off(Context& ctx, Call& call, const char* text_key, const char* text_flag, const char* id_flag,
                   const char* empty_text) {
  auto text = arg_argument_text(call, text_key);
  if (!text) return call.reply.fail(text.error());
  auto entry = arg_argument_text(call, "entryId");
  if (!entry) return call.reply.fail(entry.error());
  std::string trimmed(trim_white_space(*text));
  // Tested after trimming, so a name of spaces alone is refused, while an id of spaces passes. For
  // example, " Anna " with id "e1" under world_add becomes --add Anna --id e1.
  if (trimmed.empty() || entry->empty()) return call.reply.fail(Error::message(empty_text));
  hand_off(ctx, call, {text_flag, trimmed, id_flag, *entry});
}

void world_add(Context& ctx, Call& call) { name_hand_off(ctx, call, "name", "--add", "--id", "No words to add."); }

void world_alias(Context& ctx, Call& call) {
  name_hand_off(ctx, call, "word", "--alias", "--entry", "No name to add.");
}

void world_fact(Context& ctx, Call& call) {
  auto fact = arg_value(call, "fact");
  if (!fact) return call.reply.fail(fact.error());
  auto who = fact->is_object() ? fact->find("entryId") : fact->end();
  // The order matters: the end iterator must not be dereferenced, and get_ref throws on a value
  // that is not a string, so each test guards the next.
  if (!fact->is_object() || who == fact->end() || !who->is_string() || who->get_ref<const std::string&>().empty()) {
    return call.reply.fail(Error::message("Choose who the fact is about."));
  }
  // The whole object is sent as one argument; only its entryId has been checked here.
  hand_off(ctx, call, {"--fact", world::json_argument_text(*fact)});
}

void world_move_facts(Context& ctx, Call& call) {
  auto moves = arg_value(call, "moves");
  if (!moves) return call.reply.fail(moves.error());
  auto ids = moves->is_object() ? moves->find("ids") : moves->end();
  // An empty list is refused like a missing one, but the ids themselves are not looked at.
  if (!moves->is_object() || ids == moves->end() || !ids->is_array() || ids->empty()) {
    return call.reply.fail(Error::message("No facts to move."));
  }
  hand_off(ctx, call, {"--move-facts", world::json_argument_text(*moves)});
}

constexpr Command kTable[] = {
    {"world_add", world_add, Runs::book},   {"world_alias", world_alias, Runs::book},
    {"world_fact", world_fact, Runs::book}, {"world_move_facts", world_move_facts, Runs::book},
    {"world_show", world_show, Runs::book},
};

}  // namespace

const std::span<const Command> kWorldHandOffCommands = kTable;

}  // namespace quirel
