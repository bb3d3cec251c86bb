#include "spelling/checker.h"

#include <cstdlib>

#include "spelling/user_dictionary.h"

namespace quirel::spelling {

Checker::Checker(std::unique_ptr<platform::SpellEngine> engine, std::string tag, std::string config)
    : engine_(std::move(engine)), tag_(std::move(tag)), config_(std::move(config)) {
  if (config_.empty()) return;
  move_old_dictionaries(config_);
  // Kept beside the engine rather than added to it: adding a large list
  // word by word costs seconds, a table of their hashes a fraction of one.
  read_dictionary_into(dictionary_path(config_, tag_), user_);
}

bool Checker::users(const std::string& word) const {
  if (user_.empty()) return false;
  if (user_.contains(word)) return true;
  std::string lower = lower_case(word);
  return lower != word && user_.contains(lower);
}

std::vector<Finding> Checker::check(std::string_view text) {
  return find_misspellings(
      text, [this](const std::string& w) { return ignored_.count(w) || users(w) || engine_->known(w); });
}

std::vector<std::string> Checker::suggest(const std::string& word) {
  std::vector<std::string> out = engine_->suggest(word);
  if (out.size() > kMostSuggestions) out.resize(kMostSuggestions);
  return out;
}

Status Checker::add(const std::string& word) {
  if (config_.empty()) return Error::message("No dictionary folder on this computer.");
  QUIREL_TRY(add_to_dictionary(dictionary_path(config_, tag_), {word}));
  engine_->add(word);  // so it is offered as a respelling too
  user_.insert(word);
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
