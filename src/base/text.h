// Small rules on text that the file, path and SQL readers all apply the same
// way, whatever the process locale.
#pragma once

#include <cstddef>
#include <string_view>

#include "foundation/utf8.h"

namespace quirel {

// ASCII letters compared without case; every other byte as it is.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The one strict UTF-8 reader, shared with the platform services.
using foundation::CodePoint;
using foundation::decode_utf8;
using foundation::valid_utf8;

// Unicode's White_Space property.
bool is_white_space(char32_t c);

// The text without Unicode white space at either end; a byte sequence that
// is not well-formed UTF-8 is kept, and stops the trim where it stands.
std::string_view trim_white_space(std::string_view text);

}  // namespace quirel
