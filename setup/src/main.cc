// quirel_setup: installs the apps it carries, or removes the app whose
// folder it sits in.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "headless_host.h"
#include "machine/setup_places.h"
#include "start.h"
#ifdef QUIREL_SETUP_WINDOW
#include "window_page.h"
#endif

int main(int argc, char** argv) {
  using namespace quirel::setup;
  quirel::platform::settle_umask();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  WindowRunner window;
  const char* headless = std::getenv("QUIREL_SETUP_HEADLESS");
  if (headless && std::strcmp(headless, "1") == 0) {
    // A test seam: the window's commands and events as JSON lines.
    window.display_present = [] { return true; };
    window.run = [](Setup& setup, const std::string&) { return run_headless(setup, std::cin, std::cout); };
  } else {
#ifdef QUIREL_SETUP_WINDOW
    bool automation = false;
    for (const auto& a : args) automation = automation || a == "--automation";
    window.display_present = [] { return quirel::platform::setup_display_present(); };
    window.run = [automation](Setup& setup, const std::string& title) {
      quirel::platform::SetupWindowOptions options;
      options.title = title;
      options.automation = automation;
      options.content_security_policy =
          "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; object-src 'none'; "
          "base-uri 'none'; form-action 'none'";
      // A driven window claims the name only when a test gives one of its own.
      const char* id = std::getenv("QUIREL_APP_ID");
      if (id && *id) options.app_id = id;
      options.unique = !automation || (id && *id);
      WindowPage page(setup);
      return quirel::platform::run_setup_window(options, page);
    };
#endif
  }
  return run_setup(args, window);
}
