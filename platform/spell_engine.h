// The spell engine: one loaded dictionary of one language. Words go in and
// come out as UTF-8; the engine speaks its dictionary's own encoding inside.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quirel::platform {

class SpellEngine {
 public:
  virtual ~SpellEngine() = default;
  // A word that cannot be written in the dictionary's encoding counts as
  // known: the engine cannot judge it, so it is never flagged.
  virtual bool known(const std::string& word) = 0;
  // Whether the dictionary writes the word's script at all: a word of
  // another script is not its to judge. A dictionary that names none of its
  // letters covers every word.
  virtual bool covers(const std::string& word) = 0;
  // Respellings, best first; none for a word the engine cannot take.
  virtual std::vector<std::string> suggest(const std::string& word) = 0;
  // Known from now on, for this engine's life only.
  virtual void add(const std::string& word) = 0;
};

// The engine for a language tag such as "en-US", or null when no dictionary
// for it is installed. Dictionaries are `xx_YY.aff` and `xx_YY.dic` in the
// folders of DICPATH (colon-separated), else in /usr/share/hunspell.
std::unique_ptr<SpellEngine> load_spell_engine(std::string_view tag);

}  // namespace quirel::platform
