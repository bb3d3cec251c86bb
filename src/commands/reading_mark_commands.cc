// The reading marks of the book open in the calling window. Each command
// reads its argument before looking the book up, so a malformed mark is
// refused even when no book is open. A lock another program holds past the
// wait is said as the book in use there.
#include "book/read_marks.h"
#include "commands/args.h"
#include "commands/record_args.h"
#include "commands/router.h"

namespace quirel {

namespace {

void reading_marks(Context& ctx, Call& call) {
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  auto marks = db::refusal_on(guard->path(), list_read_marks(guard->db()));
  if (!marks) return call.reply.fail(marks.error());
  call.reply.ok(write_read_marks(*marks));
}

void save_reading_mark(Context& ctx, Call& call) {
  auto mark = read_mark_arg(call, "mark");
  if (!mark) return call.reply.fail(mark.error());
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  reply_unit(call.reply, db::refusal_on(guard->path(), put_read_mark(guard->db(), *mark)));
}

void clear_reading_mark(Context& ctx, Call& call) {
  auto id = arg_text(call, "id");
  if (!id) return call.reply.fail(id.error());
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  reply_unit(call.reply, db::refusal_on(guard->path(), delete_read_mark(guard->db(), *id)));
}

constexpr Command kTable[] = {
    {"clear_reading_mark", clear_reading_mark, Runs::book_at_once},
    {"reading_marks", reading_marks, Runs::book_at_once},
    {"save_reading_mark", save_reading_mark, Runs::book_at_once},
};

}  // namespace

const std::span<const Command> kReadingMarkCommands = kTable;

}  // namespace quirel
