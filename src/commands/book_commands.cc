// Bringing a book file to a window: opening it (with the system-wide book
// lock), looking at a file's header, and making a new book.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <utility>

#include "base/files.h"
#include "book/book_lists.h"
#include "book/load.h"
#include "book/log_head.h"
#include "book/ordered_object.h"
#include "book/target_path.h"
#include "book/write.h"
#include "book_lock.h"
#include "commands/args.h"
#include "commands/book_open.h"
#include "commands/router.h"
#include "db/book_file.h"
#include "db/uuid.h"
#include "held_elsewhere.h"
#include "proof/side_file.h"

namespace quirel {

namespace {

Error not_found(const std::string& path) { return Error::message(path + " not found."); }

bool metadata_readable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Everything the file work of an opening hands to the tables of `Open`, and
// the page's answer but for the path it asked by.
struct Opened {
  db::Connection connection;
  std::string book_id;
  OrderedJson answer;
};

// `as_is`: only when opening writes nothing to the file.
Result<Opened> open_and_read(const std::string& path, bool as_is = false) {
  if (!metadata_readable(path)) return not_found(path);
  std::string id;
  OrderedJson answer;
  auto read = [&](db::Connection& connection) -> Status {
    QUIREL_ASSIGN(auto book, book::load_book(connection));
    QUIREL_ASSIGN(auto head, log_head(connection, &book));
    id = book.id;
    answer = book::object_with_room(3);
    book::write_book_field(answer, std::move(book));
    book::append_member(answer, "log", log_head_json(std::move(head)));
    return {};
  };
  // The history's outline kept beside the log only saves time, so opening
  // never writes it: a book without one is read from its log, and gets it
  // with the next entries appended. Writing it here would make opening wait
  // on, and be refused by, any other program reading the book.
  if (as_is) {
    QUIREL_ASSIGN(auto connection, db::open_book_file_as_is(path));
    QUIREL_TRY(read(connection));
    return Opened{std::move(connection), std::move(id), std::move(answer)};
  }
  // Read before the migration is kept: a file whose tables cannot be read
  // as a book's keeps nothing of it.
  QUIREL_ASSIGN(auto connection, db::open_book_file(path, read));
  return Opened{std::move(connection), std::move(id), std::move(answer)};
}

// A book opened for a window, with the lock that keeps it.
struct Ready {
  platform::BookLock lock;
  Opened opened;
};

}  // namespace

// Filled once by the task that opens it; whoever takes it waits for that.
struct EarlyBook {
  std::string path;
  std::mutex lock;
  std::condition_variable filled;
  bool done = false;
  std::optional<Ready> ready;  // none: the book could not be opened early
  // Another program held the book past the wait: the page's opening answers
  // this at once rather than waiting on that program a second time.
  std::optional<Error> held_elsewhere;
};

void open_book_early(Context& ctx, const std::string& label) {
  if (!ctx.pool) return;
  auto path = first_book_of(ctx, label);
  if (!path || has_nul(*path) || !metadata_readable(*path)) return;
  // Held for the window like any book it was given, so a second window
  // asking for it meanwhile is sent to this one.
  if (ctx.open.assign_book(label, *path)) return;
  auto early = std::make_shared<EarlyBook>();
  early->path = *path;
  ctx.open.set_early_book(label, early);
  ctx.pool->spawn([early] {
    std::optional<Ready> ready;
    std::optional<Error> held;
    const std::string file = absolute_path(early->path);
    std::string trouble;
    if (auto lock = platform::BookLock::acquire(file, &trouble)) {
      // A file renamed over the name meanwhile is left for the page's open.
      auto opened = open_and_read(early->path, true);
      if (opened && lock->holds_file(file)) ready = Ready{std::move(*lock), std::move(opened).value()};
      if (!opened && db::held_elsewhere(opened.error())) held = db::refusal_on(early->path, opened.error());
    } else if (trouble == platform::held_elsewhere_text(file)) {
      held = Error::message(trouble);
    }
    std::lock_guard g(early->lock);
    early->ready = std::move(ready);
    early->held_elsewhere = std::move(held);
    early->done = true;
    early->filled.notify_all();
  });
}

namespace {

// The window's early book when it is the file asked for and opened whole,
// or the refusal of that very file by another program's lock. Whatever else
// it was is let go here, before the caller takes a lock.
Result<std::optional<Ready>> take_early(Context& ctx, const std::string& label, const std::string& path) {
  auto early = ctx.open.take_early_book(label);
  if (!early) return std::optional<Ready>();
  std::optional<Ready> ready;
  std::optional<Error> held;
  {
    std::unique_lock g(early->lock);
    early->filled.wait(g, [&] { return early->done; });
    // Taken out of the shared record: the task that filled it may still hold
    // the record a moment after it is done, and with it the lock.
    ready = std::exchange(early->ready, std::nullopt);
    held = std::exchange(early->held_elsewhere, std::nullopt);
  }
  if (!same_file(early->path, path)) return std::optional<Ready>();
  if (held) return std::move(*held);
  return ready;
}

// Another holder has the book, unless `trouble` says what else kept the
// lock from being taken: a lock that cannot be taken here is never blamed on
// another program.
Error lock_refused(const std::string& trouble) {
  if (!trouble.empty()) return Error::message(trouble);
  return Error::message("Book is open in Threshel or another copy of Quirel. Close it there and try again.");
}

// Runs `f` on the lock the window is taking, or else on the one it keeps,
// under the lock table's lock; false when it has neither.
template <class F>
bool on_window_lock(Context& ctx, const std::string& label, std::optional<platform::BookLock>& lock, F f) {
  if (lock) return f(*lock);
  return ctx.open.locks([&](auto& table) {
    auto it = table.find(label);
    return it != table.end() && f(it->second.handle);
  });
}

// Opens the book with the window's lock on the very file opened. A file
// renamed over the name since the lock was taken (or since a reload's lock
// was first taken) is locked before it is opened, and a file replaced again
// while it opened is opened afresh: a hard link of the open file would
// otherwise let a second process in beside this one.
Result<Opened> open_held(Context& ctx, const std::string& label, std::optional<platform::BookLock>& lock,
                         const std::string& file, const std::string& path) {
  std::string trouble;
  for (int tries = 0; tries < 3; ++tries) {
    if (!on_window_lock(ctx, label, lock, [&](platform::BookLock& l) { return l.hold_file(file, &trouble); })) break;
    QUIREL_ASSIGN(auto opened, open_and_read(path));
    if (on_window_lock(ctx, label, lock, [&](platform::BookLock& l) { return l.holds_file(file); })) return opened;
  }
  return lock_refused(trouble);
}

// Takes the locks of `Open` one at a time and holds none of them during the
// file work. Everything a failed attempt took (the new lock, the connection)
// is released before this returns, so before the page hears the answer.
Result<OrderedJson> open_for_window(Context& ctx, const std::string& label, const std::string& path) {
  auto other = ctx.open.assign_book(label, path);
  // A window that has gone holds its book only until the calls it sent are
  // done: the book is then free, and the open goes on. Another window gone
  // may have taken it meanwhile; each goes only once.
  while (other && ctx.queues.wait_left(*other, label)) other = ctx.open.assign_book(label, path);
  if (other) {
    // Windows are brought forward from the main thread only.
    ctx.shell->post([&ctx, other = *other] { focus_window(*ctx.shell, other); });
    return already_open_error();
  }

  auto early = take_early(ctx, label, path);
  if (!early) {
    ctx.open.unassign_book(label);
    return std::move(early).error();
  }
  auto ready = std::move(early).value();

  // A reload of the same book in the same window keeps the lock it holds.
  bool kept = !ready && ctx.open.locks([&](auto& table) {
    auto it = table.find(label);
    return it != table.end() && same_file(it->second.path, path);
  });
  const std::string file = absolute_path(path);
  std::optional<platform::BookLock> lock;
  if (ready) {
    lock = std::move(ready->lock);
  } else if (!kept) {
    std::string trouble;
    lock = platform::BookLock::acquire(file, &trouble);
    if (!lock) {
      ctx.open.unassign_book(label);
      return lock_refused(trouble);
    }
  }

  auto opened = ready ? Result<Opened>(std::move(ready->opened)) : open_held(ctx, label, lock, file, path);
  if (!opened) {
    // Whatever the window had before stays as it was.
    ctx.open.unassign_book(label);
    return std::move(opened).error();
  }

  auto slot = ctx.open.slots([&](auto& table) {
    auto& s = table[label];
    if (!s) s = std::make_shared<BookSlot>();
    return s;
  });
  {
    std::lock_guard g(slot->lock);
    slot->connection = std::move(opened->connection);  // a connection replaced here closes
    slot->path = path;
  }
  ctx.open.books([&](WindowBooks& t) {
    t.assigned_books[label] = path;
    t.open_books[label] = OpenBook{path, opened->book_id};
  });
  if (lock) {
    // A lock of another book that the window held closes here, once the
    // table is released.
    [[maybe_unused]] auto replaced = ctx.open.locks([&](auto& table) {
      auto old = remove_window_slot(table, label);
      table.emplace(label, HeldLock{path, std::move(*lock)});
      return old;
    });
  }

  // A window destroyed while this task ran may have been forgotten already,
  // so what was just stored would keep the book refused until the program
  // ends. The check runs on the main thread, where windows are destroyed, and
  // after the store above: either the window-event handler forgets the window
  // later, or this check finds it gone and forgets it, in the window's queue
  // like a close, after the calls the window sent before it went.
  ctx.shell->post([&ctx, label] {
    if (ctx.shell->has_window(label)) return;
    ctx.queues.leave(*ctx.pool, label, [&ctx, label] { ctx.open.forget_window(label); });
  });

  remember_book(ctx.folders, path);

  OrderedJson answer = std::move(opened->answer);
  book::append_member(answer, "path", path);
  return answer;
}

// Runs in the window's book queue.
void book_open(Context& ctx, Call& call) {
  auto path = arg_path(call, "path");
  if (!path) return call.reply.fail(path.error());
  if (has_nul(*path)) return call.reply.fail(not_found(*path));
  auto answer = open_for_window(ctx, call.window, *path);
  // Refused, the window keeps the book it had, for every call after this.
  if (!answer) return call.reply.fail(answer.error());
  call.reply.ok(std::move(answer).value());
}

// A short look at the header: nothing is migrated or written, and the book
// lock is not touched. On the task pool: another program's lock on the file
// is waited out like any read.
Status check_header(const std::string& path) {
  if (!metadata_readable(path)) return not_found(path);
  auto connection = db::check_book_file_kind(path);
  if (!connection) return db::refusal_on(path, std::move(connection).error());
  QUIREL_TRY(db::check_book_kind(*connection));
  if (db::schema_version_of(*connection) > db::kSchemaVersion) {
    return Error::message("Saved by a newer Quirel. Update Quirel to open it.");
  }
  return {};
}

void book_check(Context& ctx, Call& call) {
  auto path = arg_path(call, "path");
  if (!path) return call.reply.fail(path.error());
  if (has_nul(*path)) return call.reply.fail(not_found(*path));
  if (auto refused = check_header(*path); !refused) return call.reply.fail(refused.error());
  if (auto other = ctx.open.assign_book(call.window, *path)) {
    // Windows are brought forward from the main thread only.
    ctx.shell->post([&ctx, other = *other] { focus_window(*ctx.shell, other); });
    return call.reply.fail(already_open_error());
  }
  remember_book(ctx.folders, *path);
  call.reply.ok(nullptr);
}

// One chapter holding one scene holding one empty paragraph; ids are made in
// the order book, chapter, scene, paragraph.
book::Book starter_outline(std::string book_id, std::string title) {
  book::Book b{std::move(book_id), std::move(title), {}};
  book::Chapter chapter;
  chapter.id = db::new_uuid();
  book::Scene scene;
  scene.id = db::new_uuid();
  book::Paragraph paragraph;
  paragraph.id = db::new_uuid();
  scene.paragraphs.push_back(std::move(paragraph));
  chapter.scenes.push_back(std::move(scene));
  b.chapters.push_back(std::move(chapter));
  return b;
}

Status create_file(const std::string& path, const std::string& title) {
  QUIREL_TRY(require_extension(path, {"quirel"}, "Book"));
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    return Error::message("A file with that name already exists. Choose another name.");
  }
  // Made whole in a side file beside the target and only then moved into
  // place, so a kill part-way leaves no file that can neither be opened nor
  // made again; the move never replaces a file that appeared meanwhile.
  std::string id = db::new_uuid();
  return proof::write_beside(path, ".quirel-new-", proof::AtTarget::Keep, [&](const std::string& side) -> Status {
    QUIREL_ASSIGN(auto connection, db::create_book(side, id, title));
    return book::write_outline(connection, starter_outline(std::move(id), title));
  });
}

void book_create(Context& ctx, Call& call) {
  auto path = arg_path(call, "path");
  if (!path) return call.reply.fail(path.error());
  auto title = arg_text(call, "title");
  if (!title) return call.reply.fail(title.error());
  if (auto made = create_file(*path, *title); !made) return call.reply.fail(made.error());
  // No window can hold a file that did not exist, so a refusal is ignored.
  (void)ctx.open.assign_book(call.window, *path);
  remember_book(ctx.folders, *path);
  // The book is not opened here: the page reloads and opens it.
  call.reply.ok(nullptr);
}

constexpr Command kTable[] = {
    {"book_check", book_check, Runs::book},
    {"book_create", book_create, Runs::book},
    {"book_open", book_open, Runs::book},
};

}  // namespace

const std::span<const Command> kBookCommands = kTable;

}  // namespace quirel
