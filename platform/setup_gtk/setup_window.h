// The setup program's one window: a fixed-size, frameless GTK window holding
// the packed page `setup.html` in a WebKit view. It knows nothing of what the
// setup does; the program answers the page's commands through `SetupPage`.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quirel::platform {

struct SetupWindowOptions {
  std::string app_id = "app.quirel.setup";
  std::string title;
  std::string page = "setup.html";
  int width = 640;
  int height = 500;
  std::string content_security_policy;
  bool automation = false;  // let WebKitWebDriver drive the window (tests)
  bool unique = true;       // claim the single-instance name on the session bus
};

// Sends one event to the page; safe from any thread, a no-op once the
// window is gone.
using SetupEmit = std::function<void(const std::string& event, const std::string& payload_json)>;

class SetupPage {
 public:
  virtual ~SetupPage() = default;
  // Given the way to reach the page, before any command arrives.
  virtual void attach(SetupEmit emit) = 0;
  // A command from the page; `answer(ok, json)` is called once, from any
  // thread. False for a name the program does not know.
  virtual bool command(const std::string& name, const std::string& args_json,
                       std::function<void(bool ok, std::string json)> answer) = 0;
  // Whether the window may close now.
  virtual bool may_close() = 0;
  // The event loop has ended.
  virtual void on_exit() = 0;
};

// Whether a window can be shown at all (a display opens).
bool setup_display_present();

// Runs the window until it closes; answers the exit code. A second start of
// the program while one runs brings that window forward and answers 0.
int run_setup_window(const SetupWindowOptions& options, SetupPage& page);

}  // namespace quirel::platform
