// The spell checker the commands ask: an engine for one language, the words
// ignored for this run beside it, and the user's dictionary of its language
// read when it is made. The dictionary can be large, so the commands make
// and use the checker off the main thread, one at a time.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "spell_engine.h"
#include "spelling/user_dictionary.h"
#include "spelling/word_set.h"
#include "spelling/words.h"

namespace quirel::spelling {

// The most respellings one word gets.
inline constexpr std::size_t kMostSuggestions = 8;

class Checker {
 public:
  Checker(std::unique_ptr<platform::SpellEngine> engine, std::string tag, std::string config);

  const std::string& tag() const { return tag_; }
  // A word in a script the dictionary does not write is no misspelling.
  std::vector<Finding> check(std::string_view text);
  std::vector<std::string> suggest(const std::string& word);
  // Writes the word into the user's dictionary file first; only a word on
  // disk becomes known, so a failed write changes nothing.
  Status add(const std::string& word);
  // Known until the checker goes; never written anywhere.
  void ignore(const std::string& word);
  // The dictionary's own judgement of a text, blind to ignored words.
  bool ordinary(std::string_view text);
  // A word some language's user dictionary holds, in any case: a word the
  // writer added is a name, not an ordinary word.
  bool in_any_users_list(std::string_view word);

 private:
  // A word of the user's dictionary in the case forms the dictionary takes
  // its own words in: as kept, with a capital first letter when kept in
  // lower case, and in capitals whatever case it is kept in.
  bool users(const std::string& word) const;
  // The user's dictionary as this checker holds it, read again only when
  // another program changed the file since.
  void read_users();
  void keep_users_word(std::string_view word);

  std::unique_ptr<platform::SpellEngine> engine_;
  std::string tag_;
  std::string config_;
  WordSet user_;
  // The capitals of every word of the list that is neither all lower case
  // nor only capitalised ("McKay" as "MCKAY"); the others' capitals are
  // found through their lower case.
  WordSet user_capitals_;
  FileStamp user_stamp_;
  AllUsersWords all_users_;
  std::set<std::string, std::less<>> ignored_;
};

// The user's language from LC_ALL, LC_MESSAGES or LANG (the first that is
// set and not empty), cut at "." and "@", with "_" as "-"; "C", "POSIX" or
// nothing reads as "en-US".
std::string user_language();

// The tags tried in order: the user's language, "en-US", "en-GB".
std::vector<std::string> language_candidates();

// The first checker any candidate language gives; null when none has a
// dictionary.
std::unique_ptr<Checker> make_checker(std::string_view config);

// The process's one checker, made by the first spelling command that finds a
// language; while none can be made every command tries again. Commands hold
// it one at a time, so one still reading the user's dictionary keeps the
// others waiting for right answers rather than answering without it.
class SharedChecker {
 public:
  struct Held {
    std::unique_lock<std::mutex> lock;
    Checker* checker = nullptr;
  };
  // `config` is read only when the checker is made.
  Held hold(std::string_view config);

 private:
  std::mutex m_;
  std::unique_ptr<Checker> checker_;
};

}  // namespace quirel::spelling
