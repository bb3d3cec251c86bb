// Reading and writing JSON text with failures as Error values.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/error.h"

namespace quirel {

using Json = nlohmann::json;              // object keys in ascending byte order
using OrderedJson = nlohmann::ordered_json;  // keys in the order they were set

// Parses `text`; a fault becomes a Json error naming its line and column.
Result<Json> parse_json(std::string_view text);

// Compact text with object keys in ascending byte order: the stored form of
// marks and history entries, so that equal values give equal text.
std::string compact_json(const Json& value);

// The reader's description of what a value is, for "expected …" messages.
std::string describe_json(const Json& value);

}  // namespace quirel
