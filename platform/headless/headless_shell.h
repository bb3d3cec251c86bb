// The window shell without windows: requests arrive as JSON lines on standard
// input and replies and events leave as JSON lines on standard output. Runs
// the very same router as the windowed program.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "window_shell.h"

namespace quirel::platform {

class HeadlessShell final : public WindowShell {
 public:
  explicit HeadlessShell(std::ostream& out);

  void emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) override;
  bool has_window(const std::string& label) override;
  void focus(const std::string& label) override;
  bool open_window(const std::string& label, const std::optional<WindowPosition>& position) override;
  std::vector<std::string> window_labels() override;
  bool has_focus(const std::string& label) override;
  std::optional<WindowFrame> frame(const std::string& label) override;
  void show(const std::string& label) override;
  void post(std::function<void()> work) override;
  void dialog(const std::string& label, const DialogRequest& request,
              std::function<void(std::optional<std::string>)> done) override;

  // Writes one line of output and flushes it.
  void write_line(const nlohmann::ordered_json& line);
  void write_text_line(std::string_view line);

  // Makes a window known, as if the shell had opened it (no output).
  void ensure_window(const std::string& label);
  void drop_window(const std::string& label);
  void queue_dialog_answer(std::optional<std::string> answer);

  // Work in flight (calls not yet answered, hand-overs running).
  void begin_work();
  void end_work();

  // Blocks until no work is in flight.
  void wait_idle();
  // Marks the end of input: the loop ends once nothing is in flight.
  void finish();
  // The main loop: runs posted work until finished and idle.
  void run();

 private:
  std::ostream& out_;
  std::mutex out_lock_;
  // Windows are made and focused by hand-overs on the task pool too.
  std::mutex windows_lock_;
  std::set<std::string> windows_;
  std::string focused_ = "main";  // the window shown or brought forward last
  std::deque<std::optional<std::string>> dialog_answers_;

  std::mutex queue_lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> posted_;
  std::size_t in_flight_ = 0;
  bool finished_ = false;
};

}  // namespace quirel::platform
