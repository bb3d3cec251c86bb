// The second launch: the running program decides which window shows what a
// later start of it named. It brings a window forward, sends one window an
// event, or opens a further window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/context.h"

namespace quirel::launch {

inline constexpr std::string_view kLaunchedWith = "launched-with";
inline constexpr std::string_view kGoToScene = "go-to-scene";

// The process-wide numbers of further windows: "book-1", "book-2", … Each
// number is used up when taken, whether or not its window is made.
class WindowNumbers {
 public:
  std::string take_label();

 private:
  std::atomic<std::uint64_t> next_{1};
};

// Called on the main thread with the second start's arguments (the first is
// the program path) and working folder; starts the hand-over as a task and
// returns at once. `done`, when given, runs on the pool once it has finished.
void on_second_launch(Context& ctx, WindowNumbers& numbers, std::vector<std::string> args, std::string cwd,
                      std::function<void()> done = {});

// The decision itself; relative paths are read against `cwd`.
void hand_over(Context& ctx, WindowNumbers& numbers, const std::vector<std::string>& args, const std::string& cwd);

// Registers what the new window is to show, then makes it beside the window
// the writer works in. When another window has meanwhile been given the same
// book, that window is brought forward instead.
void open_book_window(Context& ctx, WindowNumbers& numbers, const std::optional<std::string>& path,
                      const std::optional<LaunchRecord>& record, const std::optional<std::string>& scene);

// The window with the keyboard focus, else any window, else none.
std::optional<std::string> current_window(platform::WindowShell& shell);

// Brings the window forward and sends it `launched-with` {path, kind}.
void send_launch_record(Context& ctx, const std::string& label, const LaunchRecord& record);

}  // namespace quirel::launch
