#include "foundation/utf8.h"

#include <cstdint>
#include <cstring>

namespace quirel::foundation {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The sequence at `at`: its character when it is whole, else U+FFFD and the
// length of its well-formed start. The allowed range of the second byte is
// what rules out overlong forms, surrogates and code points past U+10FFFF.
struct Sequence {
  CodePoint point;
  bool whole;
};

Sequence read_sequence(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = byte(at);
  if (b < 0x80) return {{b, 1}, true};
  std::size_t more = 0;
  char32_t c = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    more = 1;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    more = 2;
    c = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    more = 3;
    c = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return {{kReplacement, 1}, false};
  }
  for (std::size_t k = 1; k <= more; ++k) {
    if (at + k >= text.size()) return {{kReplacement, k}, false};
    unsigned char n = byte(at + k);
    if (n < (k == 1 ? lo : 0x80) || n > (k == 1 ? hi : 0xBF)) return {{kReplacement, k}, false};
    c = (c << 6) | (n & 0x3F);
  }
  return {{c, more + 1}, true};
}

}  // namespace

CodePoint decode_utf8(std::string_view text, std::size_t at) {
  Sequence s = read_sequence(text, at);
  return s.whole ? s.point : CodePoint{kReplacement, 1};
}

CodePoint decode_utf8_lossy(std::string_view text, std::size_t at) { return read_sequence(text, at).point; }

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
    Sequence s = read_sequence(bytes, i);
    if (!s.whole) return false;
    i += s.point.bytes;
  }
  return true;
}

}  // namespace quirel::foundation
