// The open book as a file rather than as writing: what the file is, the
// labels a writer puts on it, a snapshot copy under another name, and showing
// it in the file manager. Details are labels, written straight through with
// no history entry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/files.h"
#include "book/book_lists.h"
#include "book/target_path.h"
#include "book_lock.h"
#include "commands/args.h"
#include "commands/router.h"
#include "db/book_file.h"
#include "db/uuid.h"
#include "proof/side_file.h"

namespace quirel {

namespace {

// The only meta keys these commands reach; format, schema_version, book_id
// and original_id stay out of the page's hands.
constexpr std::array<std::string_view, 6> kDetailKeys = {"title", "author", "byline", "email", "address", "dropcap"};

bool is_detail_key(std::string_view key) {
  return std::find(kDetailKeys.begin(), kDetailKeys.end(), key) != kDetailKeys.end();
}

Error no_book() { return Error::message("No book open."); }

// Whole milliseconds since 1970; none for a moment before it.
OrderedJson unix_millis(const struct statx_timestamp& t) {
  if (t.tv_sec < 0) return nullptr;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000u + t.tv_nsec / 1000000u;
}

void book_facts(Context& ctx, Call& call) {
  auto path = ctx.open.window_book_path(call.window);
  if (!path) return call.reply.fail(no_book());
  struct statx st {};
  if (::statx(AT_FDCWD, path->c_str(), 0, STATX_SIZE | STATX_BTIME | STATX_MTIME, &st) != 0) {
    return call.reply.fail(Error::io(errno));
  }
  std::int64_t version = 0;
  {
    auto guard = ctx.open.with_book(call.window);
    if (!guard) return call.reply.fail(guard.error());
    version = db::schema_version_of(guard->db());
  }
  OrderedJson answer = OrderedJson::object();
  answer["path"] = *path;
  answer["bytes"] = static_cast<std::uint64_t>(st.stx_size);
  answer["schemaVersion"] = version;
  // Not every file system records when a file was made.
  answer["created"] = (st.stx_mask & STATX_BTIME) ? unix_millis(st.stx_btime) : OrderedJson(nullptr);
  answer["modified"] = unix_millis(st.stx_mtime);
  call.reply.ok(std::move(answer));
}

// A detail's stored text; the empty text for no row, a value that is not
// text or a query that fails, as for a detail never set. A book another
// program holds locked is no empty detail, though: shown blank, the blank
// would be saved over the writer's words.
Result<std::string> detail_of(db::Connection& db, std::string_view key) {
  auto st = db.prepare("SELECT v FROM meta WHERE k = ?1");
  if (!st) return db::held_elsewhere(st.error()) ? Result<std::string>(st.error()) : std::string();
  st->bind(1, key);
  auto row = st->step();
  if (!row) return db::held_elsewhere(row.error()) ? Result<std::string>(row.error()) : std::string();
  if (!*row || st->column_type(0) != SQLITE_TEXT) return std::string();
  return st->text(0);
}

Result<OrderedJson> details_of(db::Connection& db) {
  OrderedJson answer = OrderedJson::object();
  for (std::string_view key : kDetailKeys) {
    QUIREL_ASSIGN(answer[std::string(key)], detail_of(db, key));
  }
  return answer;
}

void book_details(Context& ctx, Call& call) {
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  reply_value(call.reply, db::refusal_on(guard->path(), details_of(guard->db())));
}

Result<std::vector<std::pair<std::string, std::string>>> details_arg(const Call& call) {
  QUIREL_ASSIGN(Json value, arg_value(call, "details"));
  if (!value.is_object()) return args_error(call, "details", wrong_type(value, "a map"));
  std::vector<std::pair<std::string, std::string>> details;
  for (const auto& [key, v] : value.items()) {
    if (!v.is_string()) return args_error(call, "details", wrong_type(v, "a string"));
    if (is_detail_key(key)) details.emplace_back(key, v.get<std::string>());
  }
  return details;
}

Status write_details(db::Connection& db, const std::vector<std::pair<std::string, std::string>>& details) {
  if (details.empty()) return {};
  QUIREL_ASSIGN(auto tx, db::Transaction::begin(db));
  QUIREL_ASSIGN(auto put, db.prepare("INSERT OR REPLACE INTO meta (k, v) VALUES (?1, ?2)"));
  for (const auto& [key, value] : details) {
    put.reset();
    put.bind(1, key).bind(2, value);
    QUIREL_TRY(put.run());
  }
  return tx.commit();
}

void set_book_details(Context& ctx, Call& call) {
  auto details = details_arg(call);
  if (!details) return call.reply.fail(details.error());
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  reply_unit(call.reply, db::refusal_on(guard->path(), write_details(guard->db(), *details)));
}

// Opens the finished side file as a book and gives it its own identity: a
// new book_id, and original_id naming the book it was taken from.
Status fix_copy_ids(const std::string& side) {
  std::string new_id = db::new_uuid();
  QUIREL_ASSIGN(auto copy, db::open_book_file(side));
  std::string old_id;
  {
    QUIREL_ASSIGN(auto st, copy.prepare("SELECT v FROM meta WHERE k = 'book_id'"));
    QUIREL_ASSIGN(bool row, st.step());
    if (!row || st.column_type(0) != SQLITE_TEXT) return Error::message("Cannot copy \u2014 book has no ID.");
    old_id = st.text(0);
  }
  QUIREL_ASSIGN(auto tx, db::Transaction::begin(copy));
  QUIREL_ASSIGN(auto put_id, copy.prepare("INSERT OR REPLACE INTO meta (k, v) VALUES ('book_id', ?1)"));
  put_id.bind(1, new_id);
  QUIREL_TRY(put_id.run());
  QUIREL_ASSIGN(auto put_original, copy.prepare("INSERT OR REPLACE INTO meta (k, v) VALUES ('original_id', ?1)"));
  put_original.bind(1, old_id);
  QUIREL_TRY(put_original.run());
  return tx.commit();
}

// The copy is made whole beside the target and only then renamed over it, so
// a copy that fails part-way never costs the file that was at the target.
Status copy_book_to(Context& ctx, Call& call, const std::string& to) {
  const std::string& window = call.window;
  QUIREL_TRY(require_extension(to, {"quirel"}, "Copy"));
  QUIREL_TRY(refuse_open_target(ctx.open, to));
  auto source = ctx.open.window_book_path(window);
  if (!source) return no_book();
  // A book that another program (Threshel, another copy of Quirel) has open
  // would be replaced under it, and all it saved afterwards would go with
  // the old file. Holding the target's lock also keeps it from being opened
  // until the copy is in place.
  std::string trouble;
  auto target_lock = platform::BookLock::acquire(absolute_path(to), &trouble);
  if (!target_lock) return Error::message(trouble.empty() ? "That book is open. Choose another name." : trouble);

  return proof::write_beside(to, ".quirel-copy-", proof::AtTarget::Replace, [&](const std::string& side) -> Status {
    {
      // The book as last committed, through its own connection: the file's
      // bytes may hold pages another program has written and not committed.
      // The side file keeps the private mode it was made with, and the copy
      // takes the mode of the file it replaces.
      QUIREL_ASSIGN(auto guard, ctx.open.with_book(window));
      QUIREL_TRY(db::refusal_on(guard.path(), db::copy_book_as_committed(guard.db(), side)));
    }
    // A call sent after the copy (an open of it) runs once the copy has its
    // name and the target's lock is let go, so finds it in place.
    return fix_copy_ids(side);
  });
}

void copy_book(Context& ctx, Call& call) {
  auto to = arg_path(call, "to");
  if (!to) return call.reply.fail(to.error());
  reply_unit(call.reply, copy_book_to(ctx, call, *to));
}

void reveal_book(Context& ctx, Call& call) {
  auto path = ctx.open.window_book_path(call.window);
  if (!path) return call.reply.fail(no_book());
  if (auto failed = ctx.opener->reveal(*path)) {
    return call.reply.fail(Error::message("Could not open the file manager: " + *failed));
  }
  call.reply.ok(nullptr);
}

constexpr Command kTable[] = {
    {"book_details", book_details, Runs::book},
    {"book_facts", book_facts, Runs::book},
    {"copy_book", copy_book, Runs::book},
    {"reveal_book", reveal_book, Runs::book},
    {"set_book_details", set_book_details, Runs::book},
};

}  // namespace

const std::span<const Command> kDetailsCommands = kTable;

}  // namespace quirel
