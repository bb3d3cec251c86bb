#include "spelling/words.h"

#include <glib.h>

#include "base/text.h"

namespace quirel::spelling {

namespace {

struct CodePoint {
  char32_t c;
  std::size_t byte;   // where it starts in the text
  std::size_t bytes;  // how many bytes it takes
};

// One code point at `i`; an invalid sequence is one byte read as U+FFFD.
CodePoint decode(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) return {b, i, 1};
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
    return {0xFFFD, i, 1};
  }
  if (i + more >= s.size()) return {0xFFFD, i, 1};
  for (std::size_t k = 1; k <= more; ++k) {
    unsigned char n = byte(i + k);
    if ((n & 0xC0) != 0x80) return {0xFFFD, i, 1};
    c = (c << 6) | (n & 0x3F);
  }
  bool overlong = (more == 2 && c < 0x800) || (more == 3 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0xFFFD, i, 1};
  return {c, i, more + 1};
}

std::size_t units(char32_t c) { return c >= 0x10000 ? 2 : 1; }

bool is_digit(char32_t c) { return g_unichar_type(c) == G_UNICODE_DECIMAL_NUMBER; }

bool is_word_char(char32_t c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
      return true;
    default:
      return false;
  }
}

bool is_joiner(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'-'; }


std::string folded(std::string_view text) {
  gchar* f = g_utf8_casefold(text.data(), static_cast<gssize>(text.size()));
  std::string out(f);
  g_free(f);
  return out;
}

}  // namespace

std::vector<Word> words_of(std::string_view text) {
  std::vector<CodePoint> points;
  for (std::size_t i = 0; i < text.size();) {
    points.push_back(decode(text, i));
    i += points.back().bytes;
  }
  std::vector<Word> words;
  std::size_t unit = 0;  // UTF-16 position of points[k]
  std::size_t k = 0;
  while (k < points.size()) {
    if (!is_word_char(points[k].c)) {
      unit += units(points[k].c);
      ++k;
      continue;
    }
    Word w;
    w.start = unit;
    std::size_t first = k;
    while (k < points.size()) {
      if (is_word_char(points[k].c)) {
        w.has_digit = w.has_digit || is_digit(points[k].c);
        unit += units(points[k].c);
        ++k;
      } else if (is_joiner(points[k].c) && k + 1 < points.size() && is_word_char(points[k + 1].c)) {
        unit += units(points[k].c);
        ++k;
      } else {
        break;
      }
    }
    w.length = unit - w.start;
    std::size_t from = points[first].byte;
    std::size_t to = points[k - 1].byte + points[k - 1].bytes;
    w.byte = from;
    w.text = std::string(text.substr(from, to - from));
    words.push_back(std::move(w));
  }
  return words;
}

std::vector<Finding> find_misspellings(std::string_view text, const std::function<bool(const std::string&)>& known) {
  std::vector<Finding> found;
  std::vector<Word> words = words_of(text);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (w.has_digit) continue;
    if (i > 0 && !words[i - 1].has_digit) {
      std::size_t gap_from = words[i - 1].byte + words[i - 1].text.size();
      std::string_view gap = text.substr(gap_from, w.byte - gap_from);
      bool white = !gap.empty();
      for (std::size_t b = 0; white && b < gap.size();) {
        CodePoint p = decode(gap, b);
        white = is_white_space(p.c);
        b += p.bytes;
      }
      if (white && folded(words[i - 1].text) == folded(w.text)) {
        found.push_back({w.start, w.length, "delete"});
        continue;
      }
    }
    if (!known(w.text)) found.push_back({w.start, w.length, "suggest"});
  }
  return found;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    CodePoint p = decode(text, 0);
    if (!is_white_space(p.c)) break;
    text.remove_prefix(p.bytes);
  }
  // From the end: find the start of the last character, then test it.
  while (!text.empty()) {
    std::size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80 && text.size() - at < 4) --at;
    CodePoint p = decode(text, at);
    if (p.byte + p.bytes != text.size() || !is_white_space(p.c)) break;
    text.remove_suffix(p.bytes);
  }
  return text;
}

std::string lower_case(std::string_view text) {
  gchar* low = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out(low);
  g_free(low);
  return out;
}

}  // namespace quirel::spelling
