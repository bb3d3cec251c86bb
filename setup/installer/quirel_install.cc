#include "quirel_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>

#include "desktop_files.h"
#include "foundation/files.h"
#include "machine/desktop_entries.h"
#include "machine/entry_store.h"
#include "machine/programs.h"
#include "machine/root_folders.h"
#include "machine/setup_places.h"

namespace quirel::installer {

namespace {

constexpr std::size_t kListCap = 1 << 20;

std::string trimmed(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string real_or_same(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// The root folder and the person's home are never an app folder: an install
// there could not be told apart from everything else in it.
bool folder_refused(const std::string& folder) {
  if (!platform::path_fits_entries(folder)) return true;
  std::string real = real_or_same(folder);
  if (real == "/" || folder == "/") return true;
  const char* home = std::getenv("HOME");
  return home && *home == '/' && (real == real_or_same(home) || folder == trimmed(home));
}

// A tool that refreshes a cache, when the machine has it.
void refresh(const std::string& tool, const std::string& folder) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  while (at <= dirs.size()) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(at, end - at) + "/" + tool;
    at = end + 1;
    if (candidate[0] != '/' || ::access(candidate.c_str(), X_OK) != 0) continue;
    auto started = platform::start_program(candidate, {folder});
    if (!started.error) platform::wait_program(started.pid);
    return;
  }
}

// Whether two paths name one file, however each is spelled (a link on the
// way, another spelling of the same folder).
bool same_file(const std::string& a, const std::string& b) {
  struct stat x {};
  struct stat y {};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Reads a regular file that is not a link; nothing otherwise.
std::optional<std::string> read_unlinked(int dir, const std::string& name, const std::string& path) {
  int fd = dir >= 0 ? ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                    : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string out;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= kListCap;
  char buf[65536];
  while (ok) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
    ok = out.size() <= kListCap;
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return out;
}

// The desktop's index of which entries open which types, in the menu
// folder. GIO finds a program for a file only through it, and only
// update-desktop-database writes it, which many machines lack; so the install
// keeps its own lines in it either way: adds them, or takes them back.
void index_types(platform::Scope scope, bool ours) {
  const std::string path = platform::menu_folder(scope) + "/mimeinfo.cache";
  const std::string entry = std::string(kProduct) + ".desktop";
  const std::string group = "[MIME Cache]";
  auto old = read_unlinked(-1, "", path);
  std::vector<std::string> lines;
  std::set<std::string> named;
  for (std::size_t at = 0; old && at < old->size();) {
    std::size_t end = old->find('\n', at);
    if (end == std::string::npos) end = old->size();
    std::string line = old->substr(at, end - at);
    at = end + 1;
    std::size_t eq = line.find('=');
    std::string type = eq == std::string::npos ? "" : line.substr(0, eq);
    if (type == kBookType || type == kProofType) {
      // The entry's own name leaves the list; it comes back once, at the end.
      std::string list;
      for (std::size_t from = eq + 1; from < line.size();) {
        std::size_t semi = line.find(';', from);
        if (semi == std::string::npos) semi = line.size();
        std::string name = line.substr(from, semi - from);
        from = semi + 1;
        if (!name.empty() && name != entry) list += name + ";";
      }
      if (ours) {
        list += entry + ";";
        named.insert(type);
      }
      if (list.empty()) continue;
      line = type + "=" + list;
    }
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.empty() || lines.front() != group) lines.insert(lines.begin(), group);
  for (const char* type : {kBookType, kProofType}) {
    if (ours && !named.count(type)) lines.push_back(std::string(type) + "=" + entry + ";");
  }
  if (lines.size() == 1) {
    if (old) ::unlink(path.c_str());
    return;
  }
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  if (!old || text != *old) {
    foundation::make_folders(platform::menu_folder(scope));
    foundation::replace_file(path, text, platform::written_mode(scope, 0644));
  }
}

void refresh_types(const Places& places, platform::Scope scope, bool ours) {
  refresh("update-mime-database", places.mime_root);
  refresh("update-desktop-database", platform::menu_folder(scope));
  index_types(scope, ours);
}

std::vector<std::string> parts_of(const std::string& relative) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= relative.size()) {
    std::size_t end = relative.find('/', at);
    if (end == std::string::npos) end = relative.size();
    out.push_back(relative.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Opens the folder holding `relative` below `dir`, one component at a time
// and never through a link. -1 with errno set when it cannot.
int open_parent(int dir, const std::vector<std::string>& parts) {
  int at = ::dup(dir);
  for (std::size_t i = 0; at >= 0 && i + 1 < parts.size(); ++i) {
    int next = ::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int e = errno;
    ::close(at);
    at = next;
    errno = e;
  }
  return at;
}

// Deletes one listed name below the app folder: a file or a link itself,
// never a folder and never what a link points at. 0, or the errno.
int delete_listed(int dir, const std::string& relative, int flags) {
  auto parts = parts_of(relative);
  int parent = open_parent(dir, parts);
  // A folder on the way that is gone or is now a link holds nothing of ours.
  if (parent < 0) return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? 0 : errno;
  int e = ::unlinkat(parent, parts.back().c_str(), flags) == 0 ? 0 : errno;
  ::close(parent);
  return e == ENOENT ? 0 : e;
}

// The same, for one name below the app folder `folder`.
int delete_listed_file(const std::string& folder, const std::string& relative) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return errno;
  int e = delete_listed(dir, relative, 0);
  ::close(dir);
  return e;
}

// Deletes an entry outside the folder only when this install wrote it.
void delete_entry_file(const std::string& path, const std::string& folder) {
  auto text = read_unlinked(-1, "", path);
  if (text && entry_starts(*text, folder)) ::unlink(path.c_str());
}

}  // namespace

int install_quirel(const Contents& contents, const std::vector<std::string>& args, const std::string& version) {
  const auto scope = platform::current_scope();
  bool update = false;
  std::string folder = platform::apps_root(scope) + "/" + kProduct;
  for (const auto& a : args) update = update || a == "/UPDATE";
  if (!args.empty() && args.back().rfind("/D=", 0) == 0) folder = trimmed(args.back().substr(3));
  if (folder_refused(folder)) return 2;
  if (foundation::make_folders(folder) != 0) return 1;
  // Looked at once it stands, so that a folder another user made meanwhile
  // is seen too.
  if (scope == platform::Scope::AllUsers && platform::changeable_by_others(folder, true)) return 2;

  // The list comes first and keeps what an earlier install listed, so an
  // install cut short, or an update that dropped a file, still removes whole.
  std::vector<std::string> listed;
  for (const auto& f : contents.files) listed.push_back(f.path);
  listed.push_back(kUninstaller);
  if (auto old = read_unlinked(-1, "", folder + "/" + kListName)) {
    for (const auto& p : parse_list(*old).value_or(std::vector<std::string>{})) {
      if (std::find(listed.begin(), listed.end(), p) == listed.end() && exists(folder + "/" + p)) listed.push_back(p);
    }
  }
  if (foundation::replace_file(folder + "/" + kListName, list_text(listed), platform::written_mode(scope, 0644)) != 0)
    return 1;
  for (const auto& f : contents.files) {
    std::string path = folder + "/" + f.path;
    if (foundation::make_folders(parent_of(path)) != 0) return 1;
    if (foundation::replace_file(path, f.bytes, platform::written_mode(scope, f.mode)) != 0) return 1;
  }
  if (foundation::replace_file(folder + "/" + kUninstaller, contents.bare, platform::written_mode(scope, 0755)) != 0)
    return 1;
  // A repair over an install from before the plain names: the new
  // uninstaller takes the old one's place, so that one uninstaller stands.
  // It stays listed until it is really gone.
  auto old_one = std::find(listed.begin(), listed.end(), platform::kOldUninstallerName);
  if (old_one != listed.end() && delete_listed_file(folder, *old_one) == 0) {
    listed.erase(old_one);
    if (foundation::replace_file(folder + "/" + kListName, list_text(listed), platform::written_mode(scope, 0644)) !=
        0) {
      return 1;
    }
  }

  // An update keeps the entries as the person arranged them, only pointing
  // them at this folder. The menu entry also opens the file types, so one
  // the person took out of the menu comes back hidden, never missing.
  Places places = places_for(scope);
  const std::string entry = desktop_entry(folder);
  std::optional<std::string> before = update ? read_unlinked(-1, "", places.menu_entry) : std::nullopt;
  const bool shown = !update || (before && !entry_hidden(*before));
  foundation::make_folders(parent_of(places.menu_entry));
  foundation::replace_file(places.menu_entry, desktop_entry(folder, shown), platform::written_mode(scope, 0644));
  if (places.desktop_entry && (update ? exists(*places.desktop_entry) : exists(parent_of(*places.desktop_entry)))) {
    foundation::replace_file(*places.desktop_entry, entry, platform::written_mode(scope, 0755));
  }
  foundation::make_folders(parent_of(places.mime_package));
  foundation::replace_file(places.mime_package, mime_package(), platform::written_mode(scope, 0644));
  refresh_types(places, scope, true);

  const std::string entries = platform::entries_folder(scope);
  if (!platform::entry_set(entries, kProduct, "DisplayName", kProduct) ||
      !platform::entry_set(entries, kProduct, "DisplayVersion", version) ||
      !platform::entry_set(entries, kProduct, "InstallLocation", folder)) {
    return 1;
  }
  return 0;
}

int uninstall_quirel(const std::vector<std::string>& args, const std::string& own_path) {
  std::string folder = parent_of(own_path);
  if (!args.empty() && args.back().rfind("_?=", 0) == 0) folder = trimmed(args.back().substr(3));
  if (folder_refused(folder)) return 2;
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return 2;
  auto text = read_unlinked(dir, kListName, "");
  auto listed = text ? parse_list(*text) : std::nullopt;
  // Without its list, the folder is ours only when this very uninstaller is
  // in it: a removal cut short once the list had gone, which has only the
  // entries, the types and the uninstaller itself left to take away.
  std::vector<std::string> itself;
  for (const char* name : {kUninstaller, platform::kOldUninstallerName}) {
    if (same_file(own_path, folder + "/" + name)) itself.push_back(name);
  }
  const bool list_gone = !text && !exists(folder + "/" + kListName) && !itself.empty();
  if (!listed && !list_gone) {
    ::close(dir);
    return 2;
  }

  // The uninstaller and its list go last, after everything outside the
  // folder: a removal cut short before then is finished by running the
  // uninstaller again.
  auto uninstaller = [](const std::string& relative) {
    return relative == kUninstaller || relative == platform::kOldUninstallerName;
  };
  bool kept = false;
  std::set<std::string> folders;
  for (const auto& relative : listed.value_or(std::vector<std::string>{})) {
    if (uninstaller(relative)) continue;
    kept = delete_listed(dir, relative, 0) != 0 || kept;
    for (std::string p = relative; p.find('/') != std::string::npos;) {
      p = p.substr(0, p.rfind('/'));
      folders.insert(p);
    }
  }
  if (kept) {
    ::close(dir);
    return 1;
  }
  // Deepest first; a folder that still holds something stays.
  std::vector<std::string> emptied(folders.begin(), folders.end());
  std::sort(emptied.begin(), emptied.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& f : emptied) delete_listed(dir, f, AT_REMOVEDIR);

  const auto scope = platform::current_scope();
  Places places = places_for(scope);
  delete_entry_file(places.menu_entry, folder);
  if (places.desktop_entry) delete_entry_file(*places.desktop_entry, folder);
  // An entry and types that another folder's install still names are its.
  const std::string entries = platform::entries_folder(scope);
  auto location = platform::entry_value(entries, kProduct, "InstallLocation");
  std::string listed_at = location.value_or("");
  if (listed_at.size() >= 2 && listed_at.front() == '"' && listed_at.back() == '"') {
    listed_at = listed_at.substr(1, listed_at.size() - 2);
  }
  const bool ours = !location || trimmed(listed_at) == folder || same_file(trimmed(listed_at), folder);
  if (ours) {
    ::unlink(places.mime_package.c_str());
    refresh_types(places, scope, false);
  }
  // The list goes before the entry, and the entry before this uninstaller:
  // while the entry stands the remover knows itself and runs the uninstaller
  // again, which finishes without its list; once the entry has gone, only
  // the uninstaller is left, and the remover deletes it.
  delete_listed(dir, kListName, 0);
  if (ours && location) platform::entry_delete(entries, kProduct);
  if (ours) platform::drop_emptied_entries_folder(scope);
  for (const auto& relative : listed.value_or(itself)) {
    if (uninstaller(relative)) kept = delete_listed(dir, relative, 0) != 0 || kept;
  }
  ::close(dir);
  ::rmdir(folder.c_str());
  return kept ? 1 : 0;
}

}  // namespace quirel::installer
