// Small rules on text that the file, path and SQL readers all apply the same
// way, whatever the process locale.
#pragma once

#include <cstddef>
#include <string_view>

namespace quirel {

// ASCII letters compared without case; every other byte as it is.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past
// U+10FFFF, no sequence cut short.
bool valid_utf8(std::string_view bytes);

// One character of UTF-8 text and the bytes it takes.
struct CodePoint {
  char32_t c;
  std::size_t bytes;
};

// The character at byte `at` (which must be inside `text`). A sequence that
// is not well-formed UTF-8 as valid_utf8 has it reads as one byte of U+FFFD,
// so bytes from outside never decode into a character they do not spell.
CodePoint decode_utf8(std::string_view text, std::size_t at);

// Unicode's White_Space property.
bool is_white_space(char32_t c);

// The text without Unicode white space at either end; a byte sequence that
// is not well-formed UTF-8 is kept, and stops the trim where it stands.
std::string_view trim_white_space(std::string_view text);

}  // namespace quirel
