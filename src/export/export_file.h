// Reading an exported manuscript as the page sends it: the bytes, and the
// target from its request header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quirel {

// The file's bytes: a raw body as it is, or else a JSON array of integers
// 0 to 255; anything else is "Export arrived in the wrong form.".
Result<std::string> export_bytes(std::string_view body, bool raw);

// The target path from the percent-encoded header `to`: missing, holding a
// byte outside tab and visible ASCII, or decoding to a path that is not
// absolute or holds a NUL, is "Export has no file to save to.". Invalid UTF-8
// after decoding becomes U+FFFD.
Result<std::string> export_target(const std::optional<std::string>& header);

}  // namespace quirel
