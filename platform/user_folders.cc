#include "user_folders.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "foundation/users.h"

namespace quirel::platform {

namespace {

// GLib caches the XDG folders for the life of the process; tests change the
// environment between cases, so read it ourselves.
std::string xdg(const char* variable, const char* fallback_below_home) {
  const char* v = std::getenv(variable);
  if (v && *v == '/') return v;
  return foundation::home_folder() + "/" + fallback_below_home;
}

}  // namespace

std::string local_data_folder() { return xdg("XDG_DATA_HOME", ".local/share"); }

std::string roaming_data_folder() {
  const char* appdata = std::getenv("APPDATA");
  if (appdata && *appdata) return appdata;
  return xdg("XDG_CONFIG_HOME", ".config");
}

std::string program_file() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace quirel::platform
