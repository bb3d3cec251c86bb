// The page's view of the book lists, and putting a window's book down.
#include "book/book_lists.h"
#include "commands/book_open.h"
#include "commands/router.h"

namespace quirel {

std::optional<std::string> first_book_of(Context& ctx, const std::string& label) {
  auto assigned = ctx.open.books([&](WindowBooks& t) -> std::optional<std::string> {
    auto it = t.assigned_books.find(label);
    if (it == t.assigned_books.end()) return std::nullopt;
    return it->second;
  });
  if (assigned) return assigned;
  auto last = read_last_book(ctx.folders);
  if (!last || ctx.open.window_of_book(*last, label)) return std::nullopt;
  return last;
}

namespace {

void book_recent(Context& ctx, Call& call) {
  OrderedJson list = OrderedJson::array();
  for (const auto& path : read_recent_books(ctx.folders)) {
    OrderedJson entry = OrderedJson::object();
    entry["name"] = recent_name(path);
    entry["path"] = path;
    list.push_back(std::move(entry));
  }
  call.reply.ok(std::move(list));
}

void book_last(Context& ctx, Call& call) {
  auto first = first_book_of(ctx, call.window);
  if (!first) return call.reply.ok(nullptr);
  call.reply.ok(*first);
}

void book_close(Context& ctx, Call& call) {
  auto closed = ctx.open.window_book_path(call.window);
  // Each table under its own lock, one at a time. The book lock's handle
  // closes once the connection has: closing a descriptor of the book file
  // drops every lock SQLite's own descriptor holds on it in this process,
  // and nobody else may start writing while this connection still can.
  auto let_go = ctx.open.locks([&](auto& t) { return remove_window_slot(t, call.window); });
  auto slot = ctx.open.slots([&](auto& t) -> std::shared_ptr<BookSlot> {
    auto it = t.find(call.window);
    return it == t.end() ? nullptr : it->second;
  });
  if (slot) {
    std::lock_guard g(slot->lock);
    slot->connection.reset();
  }
  // A book opened early and never taken goes too.
  (void)ctx.open.take_early_book(call.window);
  // Let go before answering: the answer now leaves from a worker, and
  // whoever hears it may open the book at once, here or in another program.
  let_go.reset();
  ctx.open.books([&](WindowBooks& t) {
    t.open_books.erase(call.window);
    t.assigned_books.erase(call.window);
  });
  forget_last_book(ctx.folders, closed);
  call.reply.ok(nullptr);
}

constexpr Command kTable[] = {
    {"book_close", book_close, Runs::book},
    {"book_last", book_last, Runs::book_at_once},
    {"book_recent", book_recent, Runs::main},
};

}  // namespace

const std::span<const Command> kBookListCommands = kTable;

}  // namespace quirel
