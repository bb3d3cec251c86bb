/*
 * Checks folder paths against what an entry can hold, and reads an entry back to see where its
 * program lies. The second check goes from a bounded read through GKeyFile to the first word of
 * Exec, then compares that word with the folder as text. An entry that cannot be read, parsed or
 * split counts as not running from the folder.
 */
#include "desktop_entries.h"

#include <glib.h>

#include "foundation/files.h"

namespace quirel::platform {

namespace {

constexpr std::size_t kEntryCap = 1 << 20;

// The program an Exec line starts: its first word, with "%%" standing for "%".
std::string program_of(const char* exec) {
  int argc = 0;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(exec, &argc, &argv, nullptr)) return {};
  std::string word = argc > 0 ? argv[0] : "";
  g_strfreev(argv);
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    out += word[i];
    // The second "%" of a pair is skipped, so "/opt/a%%b/run" gives "/opt/a%b/run"; a lone "%"
    // stays.
    if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == '%') ++i;
  }
  return out;
}

}  // namespace

bool path_fits_entries(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return false;
  if (!g_utf8_validate(folder.data(), static_cast<gssize>(folder.size()), nullptr)) return false;
  for (unsigned char c : folder) {
    if (c < 0x20 || c == 0x7F || c == '%') return false;
  }
  return true;
}

bool entry_runs_from(const std::string& entry, const std::string& folder) {
  foundation::ReadFile file = foundation::read_bounded(entry, kEntryCap);
  if (file.error) return false;
  GKeyFile* keys = g_key_file_new();
  std::string program;
  if (g_key_file_load_from_data(keys, file.bytes.data(), file.bytes.size(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* exec = g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr)) {
      program = program_of(exec);
      g_free(exec);
    }
  }
  g_key_file_free(keys);
  std::string under = folder;
  while (under.size() > 1 && under.back() == '/') under.pop_back();
  // The closing slash keeps "/opt/app2/run" from counting as under "/opt/app".
  under += "/";
  return program.size() > under.size() && program.compare(0, under.size(), under) == 0;
}

}  // namespace quirel::platform
