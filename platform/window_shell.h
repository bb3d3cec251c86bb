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

struct DialogRequest {
  DialogKind kind = DialogKind::Open;
  std::string title;
  std::vector<DialogFilter> filters;
  std::string default_path;
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Sends an event to one window's page only; nothing when it is gone.
  virtual void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) = 0;

  // Whether a window with this label exists.
  virtual bool has_window(const std::string& label) = 0;

  // Un-minimises a window and gives it the keyboard focus; failures ignored.
  virtual void focus(const std::string& label) = 0;

  // Makes a further writer window showing the page; false when it failed.
  virtual bool open_window(const std::string& label) = 0;

  // Runs `work` on the main thread, after the current event.
  virtual void post(std::function<void()> work) = 0;

  // Shows a native file dialog and answers the chosen path, or none when
  // cancelled; `done` runs on the main thread.
  virtual void dialog(const std::string& label, const DialogRequest& request,
                      std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace quirel::platform
