// Reading the book's records out of a command's arguments: the record readers
// take JSON, and a fault becomes the bridge's refusal naming the argument and
// the call's command.
#pragma once

#include <string_view>

#include "book/read_marks.h"
#include "book/records.h"
#include "commands/call.h"

namespace quirel {

namespace book {
// Reads the argument `book` of the call: a fault, or no `book` key at all, is
// the bridge's refusal of the argument, and nothing of the book is kept.
Result<Book> read_outline_arg(const Call& call);
}  // namespace book

// The mark under `key` of the call's arguments; a fault is the bridge's
// refusal naming the key and the call's command.
Result<ReadMark> read_mark_arg(const Call& call, std::string_view key);

}  // namespace quirel
