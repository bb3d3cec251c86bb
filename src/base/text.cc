#include "base/text.h"

#include <cstdint>
#include <cstring>

namespace quirel {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

CodePoint decode_utf8(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  constexpr CodePoint kBad = {0xFFFD, 1};
  unsigned char b = byte(at);
  if (b < 0x80) return {b, 1};
  std::size_t more = 0;
  char32_t c = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    more = 1;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    more = 2;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    more = 3;
    c = b & 0x07;
  } else {
    return kBad;
  }
  if (at + more >= text.size()) return kBad;
  for (std::size_t k = 1; k <= more; ++k) {
    unsigned char n = byte(at + k);
    if ((n & 0xC0) != 0x80) return kBad;
    c = (c << 6) | (n & 0x3F);
  }
  bool overlong = (more == 2 && c < 0x800) || (more == 3 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kBad;
  return {c, more + 1};
}

// A real U+FFFD takes three bytes; one byte of it is a sequence that failed.
bool valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // Eight bytes at a time while they are ASCII: most text of a book is.
    std::uint64_t eight;
    if (n - i >= 8 && (std::memcpy(&eight, bytes.data() + i, 8), (eight & 0x8080808080808080ULL) == 0)) {
      i += 8;
      continue;
    }
    CodePoint p = decode_utf8(bytes, i);
    if (p.c == 0xFFFD && p.bytes == 1) return false;
    i += p.bytes;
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
    std::size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80 && text.size() - at < 4) --at;
    CodePoint p = decode_utf8(text, at);
    if (at + p.bytes != text.size() || !is_white_space(p.c)) break;
    text.remove_suffix(p.bytes);
  }
  return text;
}

}  // namespace quirel
