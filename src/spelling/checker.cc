#include "spelling/checker.h"

#include <glib.h>

#include <cstdlib>

#include "spelling/user_dictionary.h"

namespace quirel::spelling {

Checker::Checker(std::unique_ptr<platform::SpellEngine> engine, std::string tag, std::string config)
    : engine_(std::move(engine)), tag_(std::move(tag)), config_(std::move(config)) {
  if (config_.empty()) return;
  move_old_dictionaries(config_);
  read_users();
}

namespace {

std::string upper_case(std::string_view text) {
  gchar* up = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
  std::string out(up);
  g_free(up);
  return out;
}

// The word with its first letter in capitals and the rest as given.
std::string capitalised(std::string_view word) {
  if (word.empty()) return std::string(word);
  const gchar* second = g_utf8_next_char(word.data());
  const auto first = static_cast<std::size_t>(second - word.data());
  return upper_case(word.substr(0, first)) + std::string(word.substr(first));
}

}  // namespace

// Kept beside the engine rather than added to it: adding a large list word
// by word costs seconds, a table of their hashes a fraction of one.
void Checker::read_users() {
  const std::string path = dictionary_path(config_, tag_);
  user_stamp_ = stamp_of(path);
  user_ = WordSet();
  user_capitals_ = WordSet();
  each_dictionary_word(
      path, [this](std::size_t words) { user_.reserve(words); },
      [this](std::string_view word) { keep_users_word(word); });
}

void Checker::keep_users_word(std::string_view word) {
  user_.insert(word);
  // Most words are ASCII, lower case or capitalised: told apart without
  // the Unicode tables, which would take seconds over a large list.
  bool ascii = true;
  bool inner_capital = false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    ascii = ascii && c < 0x80;
    inner_capital = inner_capital || (i > 0 && c >= 'A' && c <= 'Z');
  }
  if (ascii && !inner_capital) return;
  const std::string lower = lower_case(word);
  if (word != lower && word != capitalised(lower)) user_capitals_.insert(upper_case(word));
}

bool Checker::users(const std::string& word) const {
  if (user_.empty()) return false;
  if (user_.contains(word)) return true;
  const std::string lower = lower_case(word);
  if (lower == word) return false;
  const std::string upper = upper_case(word);
  if (word == capitalised(lower)) return user_.contains(lower);
  if (word != upper) return false;
  return user_.contains(lower) || user_.contains(capitalised(lower)) || user_capitals_.contains(word);
}

std::vector<Finding> Checker::check(std::string_view text) {
  return find_misspellings(
      text, [this](const std::string& w) { return ignored_.count(w) || users(w) || engine_->known(w); },
      [this](const std::string& w) { return engine_->covers(w); });
}

std::vector<std::string> Checker::suggest(const std::string& word) {
  std::vector<std::string> out = engine_->suggest(word);
  if (out.size() > kMostSuggestions) out.resize(kMostSuggestions);
  return out;
}

Status Checker::add(const std::string& word) {
  if (config_.empty()) return Error::message("No dictionary folder on this computer.");
  const std::string path = dictionary_path(config_, tag_);
  // The list is known from the last read or add unless another program
  // wrote it since; an add then costs the word, never the list.
  if (stamp_of(path) != user_stamp_) read_users();
  if (!user_.contains(word)) {
    QUIREL_TRY(append_to_dictionary(path, word));
    keep_users_word(word);
  }
  user_stamp_ = stamp_of(path);
  engine_->add(word);  // so it is offered as a respelling too
  return {};
}

void Checker::ignore(const std::string& word) { ignored_.insert(word); }

bool Checker::ordinary(std::string_view text) {
  return find_misspellings(text, [this](const std::string& w) { return engine_->known(w); }).empty();
}

bool Checker::in_any_users_list(std::string_view word) {
  return all_users_.current(config_).contains(lower_case(word));
}

std::string user_language() {
  std::string_view value;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      value = v;
      break;
    }
  }
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return "en-US";
  std::string tag(value);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

std::vector<std::string> language_candidates() { return {user_language(), "en-US", "en-GB"}; }

std::unique_ptr<Checker> make_checker(std::string_view config) {
  for (const std::string& tag : language_candidates()) {
    if (auto engine = platform::load_spell_engine(tag)) {
      return std::make_unique<Checker>(std::move(engine), tag, std::string(config));
    }
  }
  return nullptr;
}

SharedChecker::Held SharedChecker::hold(std::string_view config) {
  Held held{std::unique_lock(m_), nullptr};
  if (!checker_) checker_ = make_checker(config);
  held.checker = checker_.get();
  return held;
}

}  // namespace quirel::spelling
