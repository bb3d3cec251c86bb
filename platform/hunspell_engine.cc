#include <fcntl.h>
#include <glib.h>
#include <hunspell/hunspell.hxx>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>

#include "spell_engine.h"

namespace quirel::platform {

namespace {

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> dictionary_folders() {
  const char* env = std::getenv("DICPATH");
  if (!env || !*env) return {"/usr/share/hunspell"};
  std::vector<std::string> folders;
  std::string_view rest(env);
  while (true) {
    auto colon = rest.find(':');
    std::string_view one = rest.substr(0, colon);
    if (!one.empty()) folders.emplace_back(one);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

// A tag comes from the environment; only letters, digits and "-" may reach
// a file name, so no tag can point outside the dictionary folders.
std::optional<std::string> file_stem(std::string_view tag) {
  if (tag.empty() || tag.size() > 32) return std::nullopt;
  std::string stem;
  for (char c : tag) {
    bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c == '-') {
      stem += '_';
    } else if (letter_or_digit) {
      stem += c;
    } else {
      return std::nullopt;
    }
  }
  return stem;
}

// Converts between UTF-8 and the dictionary's encoding; none when the text
// has no form there.
std::optional<std::string> convert(const std::string& text, const char* to, const char* from) {
  gsize written = 0;
  GError* error = nullptr;
  gchar* out = g_convert(text.data(), static_cast<gssize>(text.size()), to, from, nullptr, &written, &error);
  if (!out) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::string result(out, written);
  g_free(out);
  return result;
}

// Scripts that decide nothing about a word: figures, stops, joining marks.
bool any_script(GUnicodeScript script) {
  return script == G_UNICODE_SCRIPT_COMMON || script == G_UNICODE_SCRIPT_INHERITED ||
         script == G_UNICODE_SCRIPT_UNKNOWN || script == G_UNICODE_SCRIPT_INVALID_CODE;
}

// The scripts of the letters a dictionary's affix file lists on its TRY
// line, the letters its language is written in; none when it has no such
// line.
std::set<GUnicodeScript> scripts_of(const std::string& aff, const std::string& encoding, bool utf8) {
  std::set<GUnicodeScript> scripts;
  std::ifstream in(aff, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("TRY", 0) != 0 || line.size() < 4 || (line[3] != ' ' && line[3] != '\t')) continue;
    auto letters = utf8 ? std::optional(line.substr(4)) : convert(line.substr(4), "UTF-8", encoding.c_str());
    if (!letters || !g_utf8_validate(letters->data(), static_cast<gssize>(letters->size()), nullptr)) break;
    for (const char* c = letters->c_str(); *c; c = g_utf8_next_char(c)) {
      GUnicodeScript script = g_unichar_get_script(g_utf8_get_char(c));
      if (!any_script(script)) scripts.insert(script);
    }
    break;
  }
  return scripts;
}

class HunspellEngine : public SpellEngine {
 public:
  HunspellEngine(const std::string& aff, const std::string& dic) : speller_(aff.c_str(), dic.c_str()) {
    const std::string& encoding = speller_.get_dict_encoding();
    utf8_ = g_ascii_strcasecmp(encoding.c_str(), "UTF-8") == 0 || g_ascii_strcasecmp(encoding.c_str(), "UTF8") == 0;
    encoding_ = encoding.empty() ? "ISO8859-1" : encoding;
    scripts_ = scripts_of(aff, encoding_, utf8_);
  }

  // A word with a letter of one of the dictionary's scripts is its to
  // judge, so a Latin word with a stray Cyrillic letter is still flagged.
  bool covers(const std::string& word) override {
    if (scripts_.empty()) return true;
    bool other = false;
    const char* end = word.data() + word.size();
    for (const char* c = word.data(); c && c < end; c = g_utf8_find_next_char(c, end)) {
      gunichar u = g_utf8_get_char_validated(c, end - c);
      if (u == static_cast<gunichar>(-1) || u == static_cast<gunichar>(-2)) continue;
      GUnicodeScript script = g_unichar_get_script(u);
      if (any_script(script)) continue;
      if (scripts_.count(script)) return true;
      other = true;
    }
    return !other;
  }

  bool known(const std::string& word) override {
    auto inner = to_dictionary(word);
    return !inner || speller_.spell(*inner);
  }

  std::vector<std::string> suggest(const std::string& word) override {
    std::vector<std::string> out;
    auto inner = to_dictionary(word);
    if (!inner) return out;
    for (const std::string& s : speller_.suggest(*inner)) {
      auto back = from_dictionary(s);
      if (back) out.push_back(std::move(*back));
    }
    return out;
  }

  void add(const std::string& word) override {
    auto inner = to_dictionary(word);
    if (inner) speller_.add(*inner);
  }

 private:
  std::optional<std::string> to_dictionary(const std::string& word) {
    if (utf8_) return word;
    return convert(word, encoding_.c_str(), "UTF-8");
  }
  std::optional<std::string> from_dictionary(const std::string& word) {
    if (utf8_) return g_utf8_validate(word.data(), static_cast<gssize>(word.size()), nullptr) ? std::optional(word)
                                                                                             : std::nullopt;
    return convert(word, "UTF-8", encoding_.c_str());
  }

  Hunspell speller_;
  bool utf8_ = true;
  std::string encoding_;
  std::set<GUnicodeScript> scripts_;
};

}  // namespace

std::unique_ptr<SpellEngine> load_spell_engine(std::string_view tag) {
  auto stem = file_stem(tag);
  if (!stem) return nullptr;
  for (const std::string& folder : dictionary_folders()) {
    std::string aff = folder + "/" + *stem + ".aff";
    std::string dic = folder + "/" + *stem + ".dic";
    if (is_regular_file(aff) && is_regular_file(dic)) return std::make_unique<HunspellEngine>(aff, dic);
  }
  return nullptr;
}

}  // namespace quirel::platform
