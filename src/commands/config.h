// The application configuration the program is built with: who it is, the
// policy every served page runs under, the first window and what the pages
// may ask of the window shell itself.
#pragma once

#include <array>
#include <string_view>

namespace quirel {

// A window the program makes, in logical pixels.
struct WindowSettings {
  std::string_view label = "main";
  std::string_view page = "index.html";
  std::string_view title = "Quirel";
  int width = 1200;
  int height = 820;
  int min_width = 720;
  int min_height = 520;
  bool centred = true;
  bool visible = false;      // the setup hook shows "main"
  bool decorations = false;  // the page draws its own title bar and buttons
  bool shadow = true;
  bool resizable = true;
  bool maximisable = true;
  bool minimisable = true;
  bool closable = true;
  bool full_screen = false;
  bool maximised = false;
  bool transparent = false;
  bool takes_focus = true;
  bool always_on_top = false;
  bool shell_handles_drops = false;  // drops reach the page as page events
  bool zoom_hot_keys = false;
  bool private_storage = false;  // the view keeps its local storage between runs
};

// What the pages of the granted windows may ask of the shell, beside the
// program's own commands. Window patterns end in "*" to match a prefix.
struct PageGrants {
  std::array<std::string_view, 2> windows = {"main", "book-*"};
  // The window operations and dialogs; read-only window information (the
  // maximised state) and the event channel (watching the close request and
  // the resized state) belong to the shell's standard read-only set.
  std::array<std::string_view, 12> operations = {
      "close",  "destroy",      "minimise", "toggle-maximise", "full-screen", "start-dragging",
      "reload", "is-maximised", "watch",    "open-dialog",     "save-dialog", "folder-dialog",
  };
};

struct AppConfig {
  std::string_view product_name = "Quirel";
  std::string_view version = "1.0.2";
  int version_major = 1;
  int version_minor = 0;
  int version_patch = 2;
  std::string_view identifier = "app.quirel.desktop";
  std::string_view content_security_policy =
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; object-src 'none'; "
      "base-uri 'none'; form-action 'none'";
  WindowSettings main_window;
  PageGrants grants;
};

// Whether the page of window `label` may ask for shell operation `op`.
constexpr bool granted(const PageGrants& grants, std::string_view label, std::string_view op) {
  bool window = false;
  for (std::string_view pattern : grants.windows) {
    if (!pattern.empty() && pattern.back() == '*') {
      pattern.remove_suffix(1);
      window = window || label.substr(0, pattern.size()) == pattern;
    } else {
      window = window || label == pattern;
    }
  }
  if (!window) return false;
  for (std::string_view o : grants.operations) {
    if (o == op) return true;
  }
  return false;
}

}  // namespace quirel
