// What the native side asks of the windows around it. The GTK shell and the
// headless host both implement it; commands never see which one they have.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quirel::platform {

// A filter of a native file dialog: a name and extensions without dots.
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

enum class DialogKind { Open, Save, Folder };

// Where a window's outer frame is, in physical pixels, and its scale factor.
struct WindowFrame {
  double x = 0;
  double y = 0;
  double scale = 1;
};

// A window position in logical pixels.
struct WindowPosition {
  double x = 0;
  double y = 0;
};

struct DialogRequest {
  DialogKind kind = DialogKind::Open;
  std::string title;
  std::vector<DialogFilter> filters;
  std::string default_path;
};

// Every operation may be called from any thread (the hand-over runs on the
// task pool); the shell carries out window work on its main thread.
class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Sends an event to one window's page only; nothing when it is gone. The
  // payload keeps its key order.
  virtual void emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) = 0;

  // Whether a window with this label exists.
  virtual bool has_window(const std::string& label) = 0;

  // Un-minimises a window and gives it the keyboard focus; failures ignored.
  virtual void focus(const std::string& label) = 0;

  // Makes a further writer window showing the page, at `position` when one is
  // given, and shows it; false when it failed.
  virtual bool open_window(const std::string& label, const std::optional<WindowPosition>& position) = 0;

  // The labels of every window that exists now, in no defined order.
  virtual std::vector<std::string> window_labels() = 0;

  // Whether the window has the keyboard focus; false when it cannot be told.
  virtual bool has_focus(const std::string& label) = 0;

  // The window's outer frame; none when its position or scale cannot be read.
  virtual std::optional<WindowFrame> frame(const std::string& label) = 0;

  // Shows a window that was made hidden ("main" at start); failures ignored.
  virtual void show(const std::string& label) = 0;

  // Runs `work` on the main thread, after the current event.
  virtual void post(std::function<void()> work) = 0;

  // Shows a native file dialog and answers the chosen path, or none when
  // cancelled; `done` runs on the main thread.
  virtual void dialog(const std::string& label, const DialogRequest& request,
                      std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace quirel::platform
