// Reading UTF-8 one way everywhere: only well-formed sequences decode (no
// overlong forms, no surrogates, nothing past U+10FFFF, nothing cut short),
// so bytes from outside never decode into a character they do not spell.
#pragma once

#include <cstddef>
#include <string_view>

namespace quirel::foundation {

// One character of UTF-8 text and the bytes it takes.
struct CodePoint {
  char32_t c;
  std::size_t bytes;
};

// The character at byte `at` (which must be inside `text`). A sequence that
// is not well-formed reads as one byte of U+FFFD.
CodePoint decode_utf8(std::string_view text, std::size_t at);

// As decode_utf8, but an ill-formed sequence takes its maximal ill-formed
// part as one U+FFFD: the longest start of a well-formed sequence, or one
// byte when there is none. Text made this way from any bytes reads the same
// as the system's own lossy conversions.
CodePoint decode_utf8_lossy(std::string_view text, std::size_t at);

// Whether all of `bytes` is well-formed UTF-8.
bool valid_utf8(std::string_view bytes);

}  // namespace quirel::foundation
