// The writer program's application: its configuration, shared states and
// router, assembled on whichever window shell runs it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/context.h"
#include "commands/router.h"
#include "launch/hand_over.h"
#include "lib/start.h"

namespace quirel {

class App {
 public:
  App(platform::WindowShell& shell, platform::TaskPool& pool, platform::Opener& opener,
      const AppConfig& config = AppConfig{});

  Context& context() { return ctx_; }
  const AppConfig& config() const { return ctx_.config; }

  // The router, as the bridge calls it: false when no command has the name.
  bool handle(Call&& call) { return route(ctx_, std::move(call)); }

  // The window-event handler: only a destroyed window matters. Its book is
  // let go after every call the window sent for it, as a close is.
  void on_window_destroyed(const std::string& label);

  // The setup hook: runs once, on the main thread, after the window "main"
  // has been made and before any page command is answered.
  void on_setup(const std::vector<std::string>& args, const std::string& cwd, Pages pages);

  // A later start of the program handed over its command line; the decision
  // runs as a task. `done` runs when it has finished.
  void on_second_launch(std::vector<std::string> args, std::string cwd, std::function<void()> done = {});

 private:
  Context ctx_;
  launch::WindowNumbers numbers_;
};

}  // namespace quirel
