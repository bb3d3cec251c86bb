/*
 * Trims white space and lower-cases ASCII byte by byte, without the locale. trim peels one
 * character at a time from each end, asking the two helpers how many bytes it takes; an answer of
 * 0 ends the loop.
 */
#include "text.h"

#include <array>
#include <string_view>

namespace quirel::setup {

namespace {

// The Unicode white space characters beyond ASCII, as UTF-8.
constexpr std::array<std::string_view, 19> kWide = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

std::size_t space_at_start(std::string_view s) {
  if (!s.empty() && (s[0] == ' ' || (s[0] >= '\t' && s[0] <= '\r') || (s[0] >= '\x1C' && s[0] <= '\x1F'))) return 1;
  for (auto w : kWide) {
    if (s.substr(0, w.size()) == w) return w.size();
  }
  return 0;
}

// Compares whole sequences, not last bytes: "à" is C3 A0 and ends like the no-break space C2 A0,
// yet is kept.
std::size_t space_at_end(std::string_view s) {
  if (!s.empty()) {
    char c = s.back();
    if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1C' && c <= '\x1F')) return 1;
  }
  for (auto w : kWide) {
    if (s.size() >= w.size() && s.substr(s.size() - w.size()) == w) return w.size();
  }
  return 0;
}

}  // namespace

std::string trim(const std::string& text) {
  // The view narrows over `text` without copying; all-space input ends up empty, for which both
  // helpers answer 0.
  std::string_view s = text;
  while (std::size_t n = space_at_start(s)) s.remove_prefix(n);
  while (std::size_t n = space_at_end(s)) s.remove_suffix(n);
  return std::string(s);
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace quirel::setup
