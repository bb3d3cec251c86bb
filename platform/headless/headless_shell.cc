/*
 * Stands in for real windows with a set of labels and one focused label, and writes events and
 * window changes as JSON lines to one stream. Work given to post() runs in order on the thread
 * inside run(). Window state, output and the queue have a lock each, and neither the window lock
 * nor the queue lock is held while a line is written or work runs.
 */
#include "headless/headless_shell.h"

#include <ostream>

#include "base/json_text.h"

namespace quirel::platform {

HeadlessShell::HeadlessShell(std::ostream& out) : out_(out) { windows_.insert("main"); }

void HeadlessShell::write_line(const nlohmann::ordered_json& line) { write_text_line(answer_json(line)); }

void HeadlessShell::write_text_line(std::string_view line) {
  std::lock_guard g(out_lock_);
  out_ << line << '\n';
  out_.flush();
}

void HeadlessShell::emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) {
  if (!has_window(label)) return;
  nlohmann::ordered_json line;
  line["event"] = event;
  line["window"] = label;
  line["payload"] = payload;
  write_line(line);
}

bool HeadlessShell::has_window(const std::string& label) {
  std::lock_guard g(windows_lock_);
  return windows_.count(label) > 0;
}

void HeadlessShell::focus(const std::string& label) {
  {
    std::lock_guard g(windows_lock_);
    if (!windows_.count(label)) return;
    focused_ = label;
  }
  write_line({{"window", label}, {"focused", true}});
}

// A label already known is not refused: it takes the focus and is reported as opened again.
bool HeadlessShell::open_window(const std::string& label, const std::optional<WindowPosition>&) {
  {
    std::lock_guard g(windows_lock_);
    windows_.insert(label);
    focused_ = label;  // a new window takes the focus when shown
  }
  write_line({{"window", label}, {"opened", true}});
  return true;
}

std::vector<std::string> HeadlessShell::window_labels() {
  std::lock_guard g(windows_lock_);
  return {windows_.begin(), windows_.end()};
}

bool HeadlessShell::has_focus(const std::string& label) {
  std::lock_guard g(windows_lock_);
  return focused_ == label;
}

std::optional<WindowFrame> HeadlessShell::frame(const std::string&) { return std::nullopt; }

void HeadlessShell::show(const std::string&) {}

void HeadlessShell::post(std::function<void()> work) {
  {
    std::lock_guard g(queue_lock_);
    posted_.push_back(std::move(work));
  }
  // wait_idle() sleeps on the same condition variable, so waking a single thread could miss run()
  // and leave the work lying.
  wake_.notify_all();
}

void HeadlessShell::dialog(const std::string&, const DialogRequest&,
                           std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> answer;
  if (!dialog_answers_.empty()) {
    answer = std::move(dialog_answers_.front());
    dialog_answers_.pop_front();
  }
  // Posted even when the answer is at hand, so done runs from the loop and not inside this call.
  // With no answer queued it gets nullopt.
  post([done = std::move(done), answer = std::move(answer)] { done(answer); });
}

void HeadlessShell::ensure_window(const std::string& label) {
  std::lock_guard g(windows_lock_);
  windows_.insert(label);
}

void HeadlessShell::drop_window(const std::string& label) {
  std::lock_guard g(windows_lock_);
  windows_.erase(label);
  if (focused_ == label) focused_.clear();
}

void HeadlessShell::queue_dialog_answer(std::optional<std::string> answer) {
  dialog_answers_.push_back(std::move(answer));
}

void HeadlessShell::begin_work() {
  std::lock_guard g(queue_lock_);
  // For a command line the host counts 1 on reading it and 2 on starting the call; the end of the
  // handler brings it to 1 and the written reply to 0.
  ++in_flight_;
}

void HeadlessShell::end_work() {
  {
    std::lock_guard g(queue_lock_);
    // Only the last work in flight can let a waiter go.
    if (--in_flight_ != 0) return;
  }
  wake_.notify_all();
}

void HeadlessShell::wait_idle() {
  std::unique_lock lock(queue_lock_);
  wake_.wait(lock, [this] { return in_flight_ == 0; });
}

void HeadlessShell::finish() {
  {
    std::lock_guard g(queue_lock_);
    finished_ = true;
  }
  wake_.notify_all();
}

void HeadlessShell::run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(queue_lock_);
      wake_.wait(lock, [this] { return !posted_.empty() || (finished_ && in_flight_ == 0); });
      // Waking with an empty queue means the other half of the condition held: finished and
      // nothing in flight.
      if (posted_.empty()) return;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    // Called with the lock released, because work may itself call post() or end_work(), which take
    // it.
    work();
  }
}

}  // namespace quirel::platform
