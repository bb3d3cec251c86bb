// The GTK program's host: the single-instance application around the shell.
// The first start owns the application id on the session bus and makes the
// windows; a later start hands its arguments and working folder over and ends.
#pragma once

#include "gtk/gtk_shell.h"
#include "lib/run.h"

namespace quirel::gtk {

// Tests give each run an application id of its own through this variable.
inline constexpr const char* kAppIdVariable = "QUIREL_APP_ID";

// Lets WebKitWebDriver drive the program; then no single-instance name is
// claimed unless the variable above names one.
inline constexpr std::string_view kAutomationSwitch = "--automation";

class GtkHost final : public ShellHost {
 public:
  platform::WindowShell& shell() override { return shell_; }
  Result<int> run(App& app, const std::vector<std::string>& args) override;

 private:
  static int on_command_line(GApplication* application, GApplicationCommandLine* line, gpointer self);

  GtkShell shell_;
  App* app_ = nullptr;
  bool started_ = false;
};

}  // namespace quirel::gtk
