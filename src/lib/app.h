// The writer program's application: its configuration, shared states and
// router, assembled on whichever window shell runs it.
#pragma once

#include <string>

#include "commands/context.h"
#include "commands/router.h"

namespace quirel {

class App {
 public:
  App(platform::WindowShell& shell, platform::TaskPool& pool, platform::Opener& opener);

  Context& context() { return ctx_; }

  // The router, as the bridge calls it: false when no command has the name.
  bool handle(Call&& call) { return route(ctx_, std::move(call)); }

  // The window-event handler: only a destroyed window matters.
  void on_window_destroyed(const std::string& label) { ctx_.open.forget_window(label); }

 private:
  Context ctx_;
};

}  // namespace quirel
