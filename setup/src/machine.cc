/*
 * Answers the setup's questions about installed apps, versions, folders and running programs
 * through the platform layer. The current scope, one user or all users, selects the entries
 * folder, the apps root, whose processes count and whether folders are checked for changes by
 * others. The entries are the shared state: `reg_add` writes values there, and `installed_app`
 * reads an app's version and folder back. Folder checks go from the path's text to the ownership
 * question, and the first refusal ends them.
 */
#include "machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "machine/desktop_entries.h"
#include "machine/entry_store.h"
#include "machine/programs.h"
#include "machine/root_folders.h"
#include "machine/setup_places.h"
#include "text.h"

namespace quirel::setup {

namespace {

std::string entries() { return platform::entries_folder(platform::current_scope()); }

// One part of a version: a plain decimal number that fits 64 bits, else 0.
std::uint64_t version_part(std::string part) {
  part = trim(part);
  if (!part.empty() && part[0] == '+') part.erase(0, 1);
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    // One other character makes the whole part 0, so `3-beta` counts as 0, not as 3.
    if (c < '0' || c > '9') return 0;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned numbers would wrap silently. 18446744073709551615
    // still fits: before its last digit, 1844674407370955161 equals the limit for a 5. A final 6
    // lowers the limit by one, and the part becomes 0.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// The result is never empty: an empty text gives a single 0, and `1.2.` gives 1, 2, 0.
std::vector<std::uint64_t> version_parts(const std::string& text) {
  std::vector<std::uint64_t> out;
  std::size_t at = 0;
  for (;;) {
    std::size_t dot = text.find('.', at);
    out.push_back(version_part(text.substr(at, dot == std::string::npos ? std::string::npos : dot - at)));
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return out;
}

// The system's own folders, where no app may go. /usr/local is the place
// for programs built outside the system and stays open.
bool system_folder(const std::string& lower) {
  // Must come before the list, where `/usr` would match it too.
  if (lower == "/usr/local" || lower.rfind("/usr/local/", 0) == 0) return false;
  static const char* const kOwn[] = {"/usr", "/etc", "/boot", "/dev", "/proc", "/sys", "/run", "/var", "/bin", "/sbin"};
  for (const char* own : kOwn) {
    std::string o = own;
    // The added slash keeps a folder such as `/variable` from matching `/var`.
    if (lower == o || lower.rfind(o + "/", 0) == 0) return true;
  }
  if (lower.rfind("/lib", 0) == 0) return true;  // /lib, /lib64, /libx32 …
  return false;
}

// "." and ".." taken away by the path's own text; "/" stays "/".
std::string lexically_normal(const std::string& path) {
  std::vector<std::string> parts;
  // Starts behind the leading slash, so the path must be absolute. `/opt/../usr//x/.` becomes
  // `/usr/x`, and a `..` with nothing left to take away is dropped.
  std::size_t at = 1;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// Whether the system could not name a file in `folder`: its path leaves no
// room under the system's limit for one more name of the longest length, or
// one of its names is longer than a name may be.
bool too_long(const std::string& folder) {
  // The 1 is the slash before the file's name. With Linux's limits of 255 and 4096, a folder of
  // 3839 bytes passes and one of 3840 does not, since `PATH_MAX` also counts the closing null
  // byte.
  if (folder.size() + 1 + NAME_MAX >= PATH_MAX) return true;
  std::size_t at = 0;
  while (at < folder.size()) {
    std::size_t slash = folder.find('/', at);
    if (slash == std::string::npos) slash = folder.size();
    if (slash - at > NAME_MAX) return true;
    at = slash + 1;
  }
  return false;
}

}  // namespace

std::string program_files() { return platform::apps_root(platform::current_scope()); }

std::optional<std::string> reg_value(const std::string& product, const std::string& name) {
  return platform::entry_value(entries(), product, name);
}

bool reg_add(const std::string& product, const std::string& name, const std::string& text) {
  return platform::entry_set(entries(), product, name, text);
}

bool reg_delete(const std::string& product) { return platform::entry_delete(entries(), product); }

std::vector<std::pair<std::string, std::string>> reg_values_containing(const std::string& needle) {
  std::vector<std::pair<std::string, std::string>> out;
  // Every text contains the empty text, so an empty needle would match all values of all apps.
  if (needle.empty()) return out;
  for (auto& [product, values] : platform::all_entries(entries())) {
    for (auto& [name, text] : values) {
      if (text.find(needle) != std::string::npos) out.emplace_back(name, text);
    }
  }
  return out;
}

std::optional<InstalledApp> installed_app(const std::string& product) {
  auto version = reg_value(product, "DisplayVersion");
  // The version decides whether an app counts as installed; an entry without one reads as not
  // installed, even if it names a folder.
  if (!version || version->empty()) return std::nullopt;
  InstalledApp app{*version, std::nullopt};
  if (auto folder = reg_value(product, "InstallLocation")) {
    std::string f = *folder;
    // Strips quotes at both ends only, so `"/opt/App"` becomes `/opt/App`. A value of nothing but
    // quotes leaves the folder unset.
    std::size_t start = f.find_first_not_of('"');
    std::size_t end = f.find_last_not_of('"');
    f = start == std::string::npos ? "" : f.substr(start, end - start + 1);
    if (!f.empty()) app.folder = f;
  }
  return app;
}

// Compares numbers, not text: `1.10` comes after `1.9`, and `1.2` equals `1.2.0` because missing
// parts count as 0.
std::strong_ordering compare_versions(const std::string& a, const std::string& b) {
  auto x = version_parts(a);
  auto y = version_parts(b);
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    std::uint64_t p = i < x.size() ? x[i] : 0;
    std::uint64_t q = i < y.size() ? y[i] : 0;
    if (p != q) return p <=> q;
  }
  return std::strong_ordering::equal;
}

std::variant<std::string, FolderRefused> check_folder(const std::string& text) {
  std::string folder = trim(text);
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  // Comes before the test for a leading `/`, which would also refuse `\\server\share` but with a
  // less helpful sentence.
  if (folder.size() >= 2 && folder[0] == '\\' && folder[1] == '\\') {
    return FolderRefused{"Choose a folder on this computer, not on the network."};
  }
  if (folder.empty() || folder[0] != '/' || folder.find('\0') != std::string::npos) {
    return FolderRefused{"Choose a whole folder path, such as /opt."};
  }
  if (too_long(folder)) {
    return FolderRefused{
        "Choose a shorter folder path: the system cannot reach files in a folder whose path is this long."};
  }
  // The normal form serves only the next checks; the answer is the trimmed `folder`, with any `..`
  // still in it.
  std::string normal = lexically_normal(folder);
  // A bare `/` was emptied by the trimming and refused above; this catches paths such as
  // `/opt/..`.
  if (normal == "/") return FolderRefused{"Choose a folder, not the whole file system."};
  std::string lower = ascii_lower(normal);
  bool own = system_folder(lower);
  if (!own) {
    std::string root = ascii_lower(lexically_normal(platform::placed("/")));
    // When `placed` puts the root elsewhere, the path below that root is judged as well: with a
    // root of `/r`, `/r/usr` is tested as `/usr`.
    if (root != "/" && lower.rfind(root + "/", 0) == 0) own = system_folder(lower.substr(root.size()));
  }
  if (own) return FolderRefused{"The system's own folders are not a place for apps."};
  if (!platform::path_fits_entries(folder)) {
    return FolderRefused{"The desktop cannot start apps from a folder whose path holds % or a line break."};
  }
  if (auto said = refuse_shared_folder(folder, false)) return FolderRefused{*said};
  return folder;
}

std::optional<std::string> refuse_shared_folder(const std::string& folder, bool app_folder) {
  if (platform::current_scope() != platform::Scope::AllUsers) return std::nullopt;
  auto other = platform::changeable_by_others(folder, app_folder);
  if (!other) return std::nullopt;
  return "Other users can change " + *other + ", so an app for everyone cannot go there.";
}

bool is_running(const std::string& exe) {
  // Another person's copy of the app is no concern of an install for this
  // person alone; an install for every user replaces what they all run.
  if (platform::current_scope() == platform::Scope::ThisUser) return platform::program_running(exe, ::getuid());
  return platform::program_running(exe);
}

std::optional<FileProbe> probe_file(const std::string& path) {
  struct stat st{};
  // `c_str()` would end at an inner null byte and `stat` would look at another, shorter path.
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Seconds and nanoseconds become one number, so 2 s and 5 ns give 2000000005.
  return FileProbe{static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace quirel::setup
