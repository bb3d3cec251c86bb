#include "book/page_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string_view>

namespace quirel::book {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The code point a UTF-8 sequence of `length` bytes at `at` spells.
char32_t code_point(std::string_view text, std::size_t at, std::size_t length) {
  char32_t c = static_cast<unsigned char>(text[at]) & (length == 1 ? 0x7F : 0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return c;
}

// The page trims every space and line end it knows of, not the ASCII ones
// alone: a no-break space around a numeral leaves it a numeral.
bool page_space(char32_t c) {
  constexpr char32_t kSpaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,
                                  0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
  return (c >= 0x2000 && c <= 0x200A) || std::find(std::begin(kSpaces), std::end(kSpaces), c) != std::end(kSpaces);
}

// Bytes of the space at the start of `text`, or 0 when it starts otherwise.
std::size_t space_ahead(std::string_view text) {
  if (text.empty()) return 0;
  unsigned char lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || length > text.size()) return 0;
  return page_space(code_point(text, 0, length)) ? length : 0;
}

// Bytes of the space at the end of `text`, or 0 when it ends otherwise.
std::size_t space_behind(std::string_view text) {
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    unsigned char c = static_cast<unsigned char>(text[text.size() - length]);
    if ((c & 0xC0) == 0x80) continue;  // inside a sequence: look further back
    std::size_t spans = space_ahead(text.substr(text.size() - length));
    return spans == length ? length : 0;
  }
  return 0;
}

bool digit(char c, int base) {
  if (base == 16) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
  return c >= '0' && c < '0' + base;
}

std::size_t digits(std::string_view text, std::size_t at) {
  std::size_t from = at;
  while (at < text.size() && digit(text[at], 10)) ++at;
  return at - from;
}

// An unsigned integer after its 0x, 0o or 0b; NaN unless all of it is digits.
double prefixed(std::string_view text, int base) {
  if (text.empty()) return kNaN;
  double value = 0;
  for (char c : text) {
    if (!digit(c, base)) return kNaN;
    int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    // Past 2^53 a value is past any list's end, which is all an index asks.
    value = value * base + d;
  }
  return value;
}

// Digits, a point and an exponent, checked already: the nearest double, as
// the page rounds it, with what lies past the doubles' range read as the
// page does (infinite above, zero below).
double decimal(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error == std::errc()) return value;
  // Out of range: the side is told by where the first digit that is not 0
  // stands, shifted by the exponent.
  std::size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  std::int64_t shift = 0;
  if (e != std::string_view::npos) {
    std::string_view power = text.substr(e + 1);
    bool down = !power.empty() && power[0] == '-';
    if (!power.empty() && (power[0] == '-' || power[0] == '+')) power.remove_prefix(1);
    for (char c : power) shift = std::min<std::int64_t>(shift * 10 + (c - '0'), std::int64_t{1} << 40);
    if (down) shift = -shift;
  }
  std::size_t point = mantissa.find('.');
  std::size_t whole = point == std::string_view::npos ? mantissa.size() : point;
  std::size_t first = mantissa.find_first_of("123456789");
  std::int64_t place =
      first < whole ? static_cast<std::int64_t>(whole - first) : -static_cast<std::int64_t>(first - whole - 1);
  return place + shift > 0 ? kInfinity : 0.0;
}

double numeral(std::string_view text) {
  while (std::size_t n = space_ahead(text)) text.remove_prefix(n);
  while (std::size_t n = space_behind(text)) text.remove_suffix(n);
  if (text.empty()) return 0;
  if (text.size() > 2 && text[0] == '0') {
    char base = static_cast<char>(text[1] | 0x20);
    if (base == 'x') return prefixed(text.substr(2), 16);
    if (base == 'o') return prefixed(text.substr(2), 8);
    if (base == 'b') return prefixed(text.substr(2), 2);
  }
  double sign = 1;
  if (text[0] == '+' || text[0] == '-') {
    sign = text[0] == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  if (text == "Infinity") return sign * kInfinity;
  // digits [. digits] or . digits, then e, a sign and digits.
  std::size_t at = digits(text, 0);
  std::size_t before = at;
  std::size_t after = 0;
  if (at < text.size() && text[at] == '.') {
    after = digits(text, at + 1);
    at += 1 + after;
  }
  if (before + after == 0) return kNaN;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t power = at + 1;
    if (power < text.size() && (text[power] == '+' || text[power] == '-')) ++power;
    std::size_t n = digits(text, power);
    if (n == 0) return kNaN;
    at = power + n;
  }
  if (at != text.size()) return kNaN;
  return sign * decimal(text);
}

}  // namespace

double page_number(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) return numeral(value.get_ref<const std::string&>());
  // A list reads as its items' text joined by commas: empty is 0, one item
  // reads as that item's text (null's is empty, true's is not a numeral),
  // and two or more hold a comma.
  if (value.is_array()) {
    if (value.empty()) return 0;
    if (value.size() > 1) return kNaN;
    const Json& only = value[0];
    if (only.is_null()) return 0;
    if (only.is_boolean()) return kNaN;
    return page_number(only);
  }
  return kNaN;
}

}  // namespace quirel::book
