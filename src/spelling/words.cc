/*
 * Splits a paragraph into words and reports the unknown and the repeated ones. The text is first
 * decoded into code points, so one walk can keep the UTF-16 position and the UTF-8 byte position
 * in step. Findings carry the UTF-16 offsets, while the repeat check uses the byte positions to
 * look at the text between two neighbouring words.
 */
#include "spelling/words.h"

#include <glib.h>

#include "base/text.h"

namespace quirel::spelling {

namespace {

// A character of the text and where it starts.
struct Point {
  char32_t c;
  std::size_t byte;
  std::size_t bytes;
};

// A character from U+10000 up is a surrogate pair in UTF-16, so U+1F600 counts 2 and "é" counts 1.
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
  // GLib returns a new string that must be freed with g_free, hence the copy into `out` first.
  gchar* f = g_utf8_casefold(text.data(), static_cast<gssize>(text.size()));
  std::string out(f);
  g_free(f);
  return out;
}

}  // namespace

std::vector<Word> words_of(std::string_view text) {
  std::vector<Point> points;
  for (std::size_t i = 0; i < text.size();) {
    CodePoint p = decode_utf8(text, i);
    points.push_back({p.c, i, p.bytes});
    i += p.bytes;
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
        // A word character is known to follow, so a word cannot end in a joiner: "dogs'" gives
        // "dogs", and "a--b" gives "a" and "b".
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

std::vector<Finding> find_misspellings(std::string_view text, const std::function<bool(const std::string&)>& known,
                                       const std::function<bool(const std::string&)>& judged) {
  std::vector<Finding> found;
  std::vector<Word> words = words_of(text);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (w.has_digit || (judged && !judged(w.text))) continue;
    if (i > 0 && !words[i - 1].has_digit) {
      std::size_t gap_from = words[i - 1].byte + words[i - 1].text.size();
      std::string_view gap = text.substr(gap_from, w.byte - gap_from);
      bool white = !gap.empty();
      for (std::size_t b = 0; white && b < gap.size();) {
        CodePoint p = decode_utf8(gap, b);
        white = is_white_space(p.c);
        b += p.bytes;
      }
      // In "The the" the second word is found at start 4, length 3. The `continue` keeps a repeat
      // from being reported as unknown too. "very, very" is no repeat, since its gap holds a
      // comma.
      if (white && folded(words[i - 1].text) == folded(w.text)) {
        found.push_back({w.start, w.length, "delete"});
        continue;
      }
    }
    if (!known(w.text)) found.push_back({w.start, w.length, "suggest"});
  }
  return found;
}

std::string lower_case(std::string_view text) {
  gchar* low = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out(low);
  g_free(low);
  return out;
}

}  // namespace quirel::spelling
