// The two checks every target file passes before anything is written to it:
// an extension the operation makes, and not a book some window has open.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quirel {

// The extension of the path's last component after its last dot, or empty
// when there is none (a name whose only dot is its first character has none).
std::string path_extension(std::string_view path);

// Accepts a path whose extension, lower-cased, is one of `extensions` (lower
// case, without the dot); otherwise "LABEL must be saved as .a, .b or .c.".
Status require_extension(std::string_view path, std::initializer_list<std::string_view> extensions,
                         std::string_view label);

// Whether two paths name the same file: the same canonical path, or two
// names (hard links) of one existing file.
bool same_file(const std::string& a, const std::string& b);

}  // namespace quirel
