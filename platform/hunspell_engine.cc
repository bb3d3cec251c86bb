#include <fcntl.h>
#include <glib.h>
#include <hunspell/hunspell.hxx>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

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

class HunspellEngine : public SpellEngine {
 public:
  HunspellEngine(const std::string& aff, const std::string& dic) : speller_(aff.c_str(), dic.c_str()) {
    const std::string& encoding = speller_.get_dict_encoding();
    utf8_ = g_ascii_strcasecmp(encoding.c_str(), "UTF-8") == 0 || g_ascii_strcasecmp(encoding.c_str(), "UTF8") == 0;
    encoding_ = encoding.empty() ? "ISO8859-1" : encoding;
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
