// Writing an exported manuscript: the bytes as the page sends them, the
// target from its request header, and the write that never leaves a
// half-written file where an earlier export was.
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

// Writes the bytes to a side file in the target's folder, flushes it and
// renames it over the target; on failure the side file goes and whatever was
// at the target stays. The error is the file system's.
Status write_export(const std::string& path, std::string_view bytes);

}  // namespace quirel
