#include "spelling/checker.h"

#include <cstdlib>

#include "spelling/user_dictionary.h"

namespace quirel::spelling {

Checker::Checker(std::unique_ptr<platform::SpellEngine> engine, std::string tag, std::string roaming)
    : engine_(std::move(engine)), tag_(std::move(tag)), roaming_(std::move(roaming)) {
  if (roaming_.empty()) return;
  for (const std::string& w : read_dictionary(dictionary_path(roaming_, tag_))) engine_->add(w);
}

std::vector<Finding> Checker::check(std::string_view text) {
  return find_misspellings(text, [this](const std::string& w) { return ignored_.count(w) || engine_->known(w); });
}

std::vector<std::string> Checker::suggest(const std::string& word) {
  std::vector<std::string> out = engine_->suggest(word);
  if (out.size() > kMostSuggestions) out.resize(kMostSuggestions);
  return out;
}

Status Checker::add(const std::string& word) {
  if (roaming_.empty()) return Error::message("No dictionary folder on this computer.");
  QUIREL_TRY(add_to_dictionary(dictionary_path(roaming_, tag_), word));
  engine_->add(word);
  return {};
}

void Checker::ignore(const std::string& word) { ignored_.insert(word); }

bool Checker::ordinary(std::string_view text) {
  return find_misspellings(text, [this](const std::string& w) { return engine_->known(w); }).empty();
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

std::unique_ptr<Checker> make_checker(std::string_view roaming) {
  for (const std::string& tag : language_candidates()) {
    if (auto engine = platform::load_spell_engine(tag)) {
      return std::make_unique<Checker>(std::move(engine), tag, std::string(roaming));
    }
  }
  return nullptr;
}

Checker* thread_checker(std::string_view roaming) {
  thread_local std::unique_ptr<Checker> slot;
  if (!slot) slot = make_checker(roaming);
  return slot.get();
}

}  // namespace quirel::spelling
