// Reading a command's arguments from its JSON object. A missing or malformed
// argument is refused before the command runs, with the bridge's wording:
// "invalid args `KEY` for command `NAME`: " and the reader's explanation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/call.h"

namespace quirel {

// The refusal for a bad argument `key` of the call's command.
Error args_error(const Call& call, std::string_view key, std::string_view reason);

// A required argument of any JSON kind (its reader checks the shape).
Result<Json> arg_value(const Call& call, std::string_view key);
Result<std::string> arg_text(const Call& call, std::string_view key);
// A text handed on to another program's command line, which would end it at
// a NUL: one holding a NUL is refused.
Result<std::string> arg_argument_text(const Call& call, std::string_view key);
// A file's path. One that held half of a surrogate pair is refused: read
// with U+FFFD in its place it would name another file.
Result<std::string> arg_path(const Call& call, std::string_view key);
// Absent or null answers none.
Result<std::optional<std::string>> arg_optional_text(const Call& call, std::string_view key);
Result<bool> arg_bool(const Call& call, std::string_view key);
Result<std::int64_t> arg_int(const Call& call, std::string_view key);
Result<std::vector<std::string>> arg_text_list(const Call& call, std::string_view key);

}  // namespace quirel
