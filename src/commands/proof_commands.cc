// Reading copies: writing one from a draft, reading one back (its header and
// marks, or whole for a window), the marks a window makes in the copy it was
// shown, and a new book from a copy. Every copy is opened afresh by
// proof::read for each command and closed before the answer; a copy another
// program holds locked past the wait is said as in use there.
#include <sys/stat.h>

#include "book/load.h"
#include "book/ordered_object.h"
#include "book/records.h"
#include "book/write.h"
#include "commands/args.h"
#include "commands/record_args.h"
#include "book/book_lists.h"
#include "book/read_marks.h"
#include "commands/router.h"
#include "book/target_path.h"
#include "db/book_file.h"
#include "proof/copy_file.h"
#include "proof/copy_header.h"
#include "proof/new_book.h"
#include "proof/side_file.h"

namespace quirel {

namespace {

constexpr std::string_view kCopyLabel = "Reading copy";

Result<proof::CopyLabels> labels_arg(const Call& call) {
  proof::CopyLabels labels;
  QUIREL_ASSIGN(labels.reader, arg_text(call, "reader"));
  QUIREL_ASSIGN(labels.draft, arg_text(call, "draft"));
  QUIREL_ASSIGN(labels.byline, arg_text(call, "byline"));
  QUIREL_ASSIGN(labels.at_seq, arg_int(call, "atSeq"));
  return labels;
}

// The copy is written whole beside the target and renamed over it, so a
// failed save never costs the copy already there, with a reader's marks.
Result<std::string> save_copy(Context& ctx, const std::string& to, const book::Book& book,
                              const proof::CopyLabels& labels) {
  QUIREL_TRY(require_extension(to, {"proof"}, kCopyLabel));
  QUIREL_TRY(refuse_open_target(ctx.open, to));
  const auto made = std::chrono::system_clock::now();
  std::string delivery;
  QUIREL_TRY(proof::write_beside(to, ".quirel-proof-", proof::AtTarget::Replace, [&](const std::string& side) -> Status {
    QUIREL_ASSIGN(delivery, proof::write_copy_file(side, book, labels, made));
    return {};
  }));
  return delivery;
}

void save_proof(Context& ctx, Call& call) {
  auto to = arg_path(call, "to");
  if (!to) return call.reply.fail(to.error());
  auto book = book::read_outline_arg(call);
  if (!book) return call.reply.fail(book.error());
  auto labels = labels_arg(call);
  if (!labels) return call.reply.fail(labels.error());
  auto delivery = save_copy(ctx, *to, *book, *labels);
  if (!delivery) return call.reply.fail(delivery.error());
  call.reply.ok(std::move(*delivery));
}

OrderedJson says_json(const proof::CopyHeader& h) {
  OrderedJson says = book::object_with_room(9);
  book::append_member(says, "bookId", h.book_id);
  book::append_member(says, "title", h.title);
  book::append_member(says, "byline", h.byline);
  book::append_member(says, "draft", h.draft);
  book::append_member(says, "reader", h.reader);
  book::append_member(says, "delivery", h.delivery);
  book::append_member(says, "atSeq", h.at_seq);
  book::append_member(says, "made", h.made);
  book::append_member(says, "marks", h.marks);
  return says;
}

Result<OrderedJson> read_says_and_marks(const std::string& path) {
  QUIREL_ASSIGN(auto copy, proof::read(path));
  QUIREL_ASSIGN(auto marks, list_read_marks(copy.db));
  OrderedJson answer = book::object_with_room(2);
  book::append_member(answer, "says", says_json(copy.header));
  book::append_member(answer, "marks", write_read_marks(marks));
  return answer;
}

void proof_marks(Context&, Call& call) {
  auto path = arg_path(call, "path");
  if (!path) return call.reply.fail(path.error());
  auto answer = db::refusal_on(*path, read_says_and_marks(*path));
  if (!answer) return call.reply.fail(answer.error());
  call.reply.ok(std::move(*answer));
}

Result<OrderedJson> read_whole_copy(const std::string& path) {
  QUIREL_TRY(require_extension(path, {"proof"}, kCopyLabel));
  QUIREL_ASSIGN(auto copy, proof::read(path));
  QUIREL_ASSIGN(auto book, book::load_book(copy.db));
  QUIREL_ASSIGN(auto marks, list_read_marks(copy.db));
  copy.db = db::Connection();
  const proof::CopyHeader& h = copy.header;
  OrderedJson answer = book::object_with_room(9);
  book::write_book_field(answer, std::move(book));
  book::append_member(answer, "reader", h.reader);
  book::append_member(answer, "delivery", h.delivery);
  book::append_member(answer, "atSeq", h.at_seq);
  book::append_member(answer, "draft", h.draft);
  book::append_member(answer, "byline", h.byline);
  book::append_member(answer, "made", h.made);
  book::append_member(answer, "path", path);
  book::append_member(answer, "marks", write_read_marks(marks));
  return answer;
}

void copy_read(Context& ctx, Call& call) {
  auto path = arg_path(call, "path");
  if (!path) return call.reply.fail(path.error());
  auto answer = db::refusal_on(*path, read_whole_copy(*path));
  if (!answer) return call.reply.fail(answer.error());
  // Only a read that succeeded moves the window's marks to this copy.
  ctx.reading.set(call.window, *path);
  call.reply.ok(std::move(*answer));
}

// The copy the calling window was last shown; the page never names it, so
// a window can write only into the copy it reads.
Result<std::string> window_copy_path(Context& ctx, const std::string& window) {
  auto path = ctx.reading.get(window);
  if (!path) return Error::message("No reading copy open in this window.");
  return std::move(*path);
}

Status put_copy_mark(Context& ctx, const std::string& window, const ReadMark& mark) {
  QUIREL_ASSIGN(auto path, window_copy_path(ctx, window));
  QUIREL_ASSIGN(auto copy, db::refusal_on(path, proof::read(path)));
  return db::refusal_on(path, put_read_mark(copy.db, mark));
}

Status drop_copy_mark(Context& ctx, const std::string& window, const std::string& id) {
  QUIREL_ASSIGN(auto path, window_copy_path(ctx, window));
  QUIREL_ASSIGN(auto copy, db::refusal_on(path, proof::read(path)));
  return db::refusal_on(path, delete_read_mark(copy.db, id));
}

void copy_mark_put(Context& ctx, Call& call) {
  auto mark = read_mark_arg(call, "mark");
  if (!mark) return call.reply.fail(mark.error());
  reply_unit(call.reply, put_copy_mark(ctx, call.window, *mark));
}

void copy_mark_drop(Context& ctx, Call& call) {
  auto id = arg_text(call, "id");
  if (!id) return call.reply.fail(id.error());
  reply_unit(call.reply, drop_copy_mark(ctx, call.window, *id));
}

// The new book is made whole beside its name and moved there only when
// finished, never over anything that appeared there meanwhile.
Status make_book_from_copy(const std::string& copy, const std::string& path) {
  QUIREL_TRY(require_extension(path, {"quirel"}, "Book"));
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    return Error::message("A file with that name already exists. Choose another name.");
  }
  QUIREL_ASSIGN(auto book, db::refusal_on(copy, proof::new_book_from_copy(copy)));
  return proof::write_beside(path, ".quirel-book-", proof::AtTarget::Keep, [&](const std::string& side) -> Status {
    QUIREL_ASSIGN(auto db, db::create_book(side, book.id, book.title));
    return book::write_outline(db, book);
  });
}

void book_from_copy(Context& ctx, Call& call) {
  auto copy = arg_path(call, "copy");
  if (!copy) return call.reply.fail(copy.error());
  auto path = arg_path(call, "path");
  if (!path) return call.reply.fail(path.error());
  if (auto made = make_book_from_copy(*copy, *path); !made) return call.reply.fail(made.error());
  // No window can hold a file that did not exist, so a refusal is ignored.
  (void)ctx.open.assign_book(call.window, *path);
  remember_book(ctx.folders, *path);
  call.reply.ok(nullptr);
}

constexpr Command kTable[] = {
    {"book_from_copy", book_from_copy, Runs::book},
    {"copy_mark_drop", copy_mark_drop, Runs::book},
    {"copy_mark_put", copy_mark_put, Runs::book},
    {"copy_read", copy_read, Runs::book},
    {"proof_marks", proof_marks, Runs::book},
    {"save_proof", save_proof, Runs::book},
};

}  // namespace

const std::span<const Command> kProofCommands = kTable;

}  // namespace quirel
