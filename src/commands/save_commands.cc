// The write path of the page's writing session: a paragraph's live text, the
// whole outline, the history owed, and the outline with its history as one.
// Each runs in the window's book queue, after every call sent for the book
// before it, and holds the window's book slot for all of its database work;
// the queue runs on the task pool: waiting out another program's lock on the
// main thread would stop the window drawing and taking keys until the wait
// was over.
// Another program's lock is waited out for the engine's busy wait; one that
// stays is said as the book in use there, as at opening, since the opening's
// own levelling of the history comes down this road.
#include "book/records.h"
#include "book/write.h"
#include "commands/args.h"
#include "commands/record_args.h"
#include "commands/router.h"
#include "db/book_file.h"

namespace quirel {

namespace {

void save_text(Context& ctx, Call& call) {
  auto id = arg_text(call, "paragraphId");
  if (!id) return call.reply.fail(id.error());
  auto text = arg_text(call, "text");
  if (!text) return call.reply.fail(text.error());
  std::optional<Json> marks;
  if (call.args.is_object()) {
    auto it = call.args.find("marks");
    if (it != call.args.end() && !it->is_null()) marks = *it;
  }
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  reply_unit(call.reply, db::refusal_on(guard->path(), book::save_paragraph_text(guard->db(), *id, *text, marks)));
}

void save_structure(Context& ctx, Call& call) {
  auto outline = book::read_outline_arg(call);
  if (!outline) return call.reply.fail(outline.error());
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  reply_unit(call.reply, db::refusal_on(guard->path(), book::write_outline(guard->db(), *outline)));
}

void append_entries(Context& ctx, Call& call) {
  // Read in place: a batch can be large and is only walked once.
  auto it = call.args.is_object() ? call.args.find("entries") : call.args.end();
  if (!call.args.is_object() || it == call.args.end()) return call.reply.fail(arg_value(call, "entries").error());
  if (!it->is_array()) return call.reply.fail(args_error(call, "entries", wrong_type(*it, "a sequence")));
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  reply_unit(call.reply, db::refusal_on(guard->path(), book::append(guard->db(), *it)));
}

// The outline and the history owed with it, in one transaction: for an act
// the page must have in the file whole or not at all.
void save_together(Context& ctx, Call& call) {
  auto outline = book::read_outline_arg(call);
  if (!outline) return call.reply.fail(outline.error());
  auto it = call.args.find("entries");
  if (it == call.args.end()) return call.reply.fail(arg_value(call, "entries").error());
  if (!it->is_array()) return call.reply.fail(args_error(call, "entries", wrong_type(*it, "a sequence")));
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  reply_unit(call.reply, db::refusal_on(guard->path(), book::write_together(guard->db(), *outline, *it)));
}

constexpr Command kTable[] = {
    {"append_entries", append_entries, Runs::book_at_once},
    {"save_structure", save_structure, Runs::book_at_once},
    {"save_text", save_text, Runs::book_at_once},
    {"save_together", save_together, Runs::book_at_once},
};

}  // namespace

const std::span<const Command> kSaveCommands = kTable;

}  // namespace quirel
