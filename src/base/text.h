// Small rules on text that the file, path and SQL readers all apply the same
// way, whatever the process locale.
#pragma once

#include <string_view>

namespace quirel {

// ASCII letters compared without case; every other byte as it is.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past
// U+10FFFF, no sequence cut short.
bool valid_utf8(std::string_view bytes);

// Unicode's White_Space property.
bool is_white_space(char32_t c);

// The text without Unicode white space at either end; a byte sequence that
// is not UTF-8 is kept.
std::string_view trim_white_space(std::string_view text);

}  // namespace quirel
