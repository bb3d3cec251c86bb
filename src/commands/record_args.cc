#include "commands/record_args.h"

#include "commands/args.h"

namespace quirel {

namespace book {

Result<Book> read_outline_arg(const Call& call) {
  // Read in place: a whole book is too large to copy out of the arguments.
  auto it = call.args.is_object() ? call.args.find("book") : call.args.end();
  if (!call.args.is_object() || it == call.args.end()) return arg_value(call, "book").error();
  auto book = read_book(*it);
  if (!book) return args_error(call, "book", book.error().text());
  return book;
}

}  // namespace book

Result<ReadMark> read_mark_arg(const Call& call, std::string_view key) {
  QUIREL_ASSIGN(Json value, arg_value(call, key));
  auto mark = read_mark_json(value);
  if (!mark) return args_error(call, key, mark.error().text());
  return mark;
}

}  // namespace quirel
