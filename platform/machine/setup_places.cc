#include "setup_places.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "foundation/files.h"
#include "foundation/side_files.h"
#include "foundation/users.h"

namespace quirel::platform {

namespace {

std::string home() { return foundation::home_folder(); }

std::string user_data() {
  const char* v = std::getenv("XDG_DATA_HOME");
  if (v && *v == '/') return v;
  return home() + "/.local/share";
}

// The desktop folder from the user's folder settings, read each time (tests
// change HOME), with ~/Desktop when nothing says otherwise.
std::string user_desktop() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string dirs = (config && *config == '/' ? std::string(config) : home() + "/.config") + "/user-dirs.dirs";
  gchar* text = nullptr;
  gsize length = 0;
  std::string found;
  if (g_file_get_contents(dirs.c_str(), &text, &length, nullptr)) {
    std::string all(text, length);
    g_free(text);
    const std::string key = "XDG_DESKTOP_DIR=\"";
    std::size_t at = 0;
    while ((at = all.find(key, at)) != std::string::npos) {
      if (at == 0 || all[at - 1] == '\n') {
        std::size_t start = at + key.size();
        std::size_t end = all.find('"', start);
        if (end != std::string::npos) found = all.substr(start, end - start);
        break;
      }
      at += key.size();
    }
  }
  if (found.rfind("$HOME/", 0) == 0) return home() + found.substr(5);
  if (!found.empty() && found[0] == '/') return found;
  return home() + "/Desktop";
}

}  // namespace

Scope current_scope() { return ::geteuid() == 0 ? Scope::AllUsers : Scope::ThisUser; }

std::string placed(const std::string& absolute) {
  const char* root = std::getenv("QUIREL_SETUP_ROOT");
  if (!root || !*root) return absolute;
  std::string r = root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r + absolute;
}

std::string apps_root(Scope scope) {
  return placed(scope == Scope::AllUsers ? std::string("/opt") : home() + "/.local/opt");
}

std::string entries_folder(Scope scope) {
  return placed(scope == Scope::AllUsers ? std::string("/var/lib/quirel-setup/uninstall")
                                         : user_data() + "/quirel-setup/uninstall");
}

std::string share_folder(Scope scope) {
  return placed(scope == Scope::AllUsers ? std::string("/usr/local/share") : user_data());
}

std::string menu_folder(Scope scope) { return share_folder(scope) + "/applications"; }

std::optional<std::string> desktop_folder(Scope scope) {
  if (scope == Scope::AllUsers) return std::nullopt;
  return placed(user_desktop());
}

ShortcutPlaces shortcut_places(Scope scope, const std::string& product) {
  const std::string name = "/" + product + ".desktop";
  ShortcutPlaces out{menu_folder(scope) + name, std::nullopt};
  if (auto desk = desktop_folder(scope)) out.desktop = *desk + name;
  return out;
}

mode_t written_mode(Scope scope, mode_t usual) {
  if (scope == Scope::AllUsers) return usual;
  // Setting and restoring the umask would race with the task threads that
  // write files meanwhile; it is only read.
  return (usual & ~foundation::read_umask().value_or(022) & 0777) | (usual & S_IRWXU);
}

void settle_umask() {
  if (current_scope() == Scope::AllUsers) ::umask(022);
}

void drop_emptied_entries_folder(Scope scope) {
  const std::string folder = entries_folder(scope);
  // The folder above is tried even when the entries folder is gone already:
  // a removal killed between the two leaves only that one to take away.
  // `rmdir` takes neither while it holds anything.
  ::rmdir(folder.c_str());
  ::rmdir(foundation::folder_of(folder).c_str());
}

}  // namespace quirel::platform
