// Reading and writing JSON text with failures as Error values.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"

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

// The reader's explanation for a value of the wrong kind: "invalid type: …, expected …".
std::string wrong_type(const Json& found, std::string_view expected);

// Readers of one JSON value inside a record. A refusal carries the reader's
// explanation alone; the caller names the argument and the command around it.
Result<std::string> text_of(const Json& value);
// A whole number in the signed 64-bit range; a fraction or an exponent makes
// the reader see a floating-point number, which is refused.
Result<std::int64_t> whole_number(const Json& value);

}  // namespace quirel
