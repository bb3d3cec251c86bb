// The setup program's start: what the command line asks for, and the run of
// the paths that need no window.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "state.h"

namespace quirel::setup {

struct StartChoice {
  enum Kind { Window, Forward, Quiet, Remove } kind = Window;
  std::size_t marker = 0;  // Forward: the first argument beginning "_?="
};

// Decides from the arguments (program name excluded) alone.
StartChoice choose_start(const std::vector<std::string>& args);

// The window half of the program: whether a display can be had, and running
// the window with the state until it closes (its exit code).
struct WindowRunner {
  std::function<bool()> display_present;
  std::function<int(Setup&, const std::string& title)> run;
};

// The title of the window for a mode.
std::string window_title(const SetupMode& mode);

// The whole start: the command line, the mode, and the window or the path
// taken without one. Answers the process's exit code.
int run_setup(const std::vector<std::string>& args, const WindowRunner& window);

}  // namespace quirel::setup
