/*
 * Compares and trims text without the process locale. The trim decodes whole characters at both
 * ends and answers a view into the caller's bytes, which must outlive it.
 */
#include "base/text.h"

namespace quirel {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    CodePoint p = decode_utf8(text, 0);
    if (!is_white_space(p.c)) break;
    text.remove_prefix(p.bytes);
  }
  // From the end: find the start of the last character, then test it.
  while (!text.empty()) {
    // Steps back over at most three continuation bytes, since a UTF-8 character has four bytes at
    // most.
    std::size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80 && text.size() - at < 4) --at;
    CodePoint p = decode_utf8(text, at);
    // The character must reach exactly to the end: for a space followed by a stray 0x80, the
    // decode covers the space alone, so both bytes stay.
    if (at + p.bytes != text.size() || !is_white_space(p.c)) break;
    text.remove_suffix(p.bytes);
  }
  return text;
}

}  // namespace quirel
