// Words of a paragraph as the spelling commands see them, with offsets and
// lengths in UTF-16 code units: the unit the page's document positions count
// in, so a correction lands on the flagged letters even after an emoji.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quirel::spelling {

struct Word {
  std::size_t start = 0;   // UTF-16 units from the start of the text
  std::size_t length = 0;  // UTF-16 units
  std::string text;        // the word's own UTF-8 bytes
  std::size_t byte = 0;    // where those bytes start in the text
  bool has_digit = false;
};

// Runs of letters, marks and digits, joined across one inner ', ’ or -
// ("don't", "well-known"). Invalid UTF-8 reads as replacement characters.
std::vector<Word> words_of(std::string_view text);

// What the checker says about one word, in the offset unit above.
struct Finding {
  std::size_t start = 0;
  std::size_t length = 0;
  std::string action;  // "suggest" for an unknown word, "delete" for a repeat
};

// Unknown words get "suggest"; the second of two equal words (ignoring case)
// with only white space between gets "delete". Words holding a digit are
// never flagged, nor words `judged` passes over, not even as a repeat: the
// checker knows nothing of their language, where a word said twice may be
// the way it is said.
std::vector<Finding> find_misspellings(std::string_view text, const std::function<bool(const std::string&)>& known,
                                       const std::function<bool(const std::string&)>& judged = nullptr);

// The text in lower case, as words are compared with the user's dictionary.
std::string lower_case(std::string_view text);

}  // namespace quirel::spelling
