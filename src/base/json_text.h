// Reading and writing JSON text with failures as Error values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "foundation/json_depth.h"

namespace quirel {

using Json = nlohmann::json;              // object keys in ascending byte order
using OrderedJson = nlohmann::ordered_json;  // keys in the order they were set

using foundation::kJsonNestingLimit;

// A parse under the nesting limit. A container nesting deeper is left out of
// the value, and `too_deep` holds the object keys from the top down to where
// the first one starts (an empty key for a level that is an array).
//
// A string escape naming one half of a surrogate pair without the other
// (what a page's string holds once an edit cut a letter in two) reads as
// U+FFFD, so that the rest of the request is not lost with it. `lone_halves`
// holds, for each place that happened, the object keys of the two outermost
// levels above it: enough to name the request's argument.
struct LimitedJson {
  Json value;  // discarded when the text is not JSON
  std::optional<std::vector<std::string>> too_deep;
  std::set<std::vector<std::string>> lone_halves;
};
LimitedJson parse_json_limited(std::string_view text);

// The value of `text`, or a discarded value when it is not JSON or nests
// deeper than the limit: the reading of a stored value, where either is the
// same damage.
Json parse_json_or_discarded(std::string_view text);
OrderedJson parse_ordered_json_or_discarded(std::string_view text);

// Parses `text`; a fault becomes a Json error naming its line and column,
// and text nesting deeper than kJsonNestingLimit is refused the same way.
Result<Json> parse_json(std::string_view text);

// Compact text with object keys in ascending byte order: the stored form of
// marks and history entries, so that equal values give equal text.
std::string compact_json(const Json& value);

// Compact text as the bridge sends an answer: UTF-8 kept as it is, a byte
// that is not UTF-8 replaced by U+FFFD.
std::string answer_json(const OrderedJson& value);

// Appends `utf8`, which must be valid UTF-8, as a JSON string written exactly
// as answer_json writes it: for an answer made as text without a value tree.
void append_json_string(std::string& out, std::string_view utf8);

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
