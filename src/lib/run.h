// The program entry's one call: assemble the application on a window shell,
// build its configuration, and run until the application exits.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "lib/app.h"

namespace quirel {

// The window shell a program runs on, as the entry sees it.
class ShellHost {
 public:
  virtual ~ShellHost() = default;

  virtual platform::WindowShell& shell() = 0;

  // Builds the application and runs its event loop until it exits. Building
  // makes the window "main", hidden, then calls app.on_setup; from then on the
  // shell answers pages through app.handle, reports destroyed windows and
  // hands second launches to app.on_second_launch. Answers the exit status,
  // or the shell's error when the application cannot be built.
  virtual Result<int> run(App& app, const std::vector<std::string>& args) = 0;
};

// The configuration, built on a thread of its own with an 8 MiB stack that
// the caller joins at once. A thread that cannot be started, or a failure
// while building, ends the process.
AppConfig build_configuration();

// Assembles and runs the program on `host`; `extra_commands` join the router
// in test builds only.
int run(ShellHost& host, int argc, char** argv, std::span<const Command> extra_commands = {});

}  // namespace quirel
