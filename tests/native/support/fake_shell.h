// A window shell for tests: records what the native side asked of it and
// runs posted work when told to.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "opener.h"
#include "window_shell.h"

namespace quirel::testing {

// Stands in for the desktop's windows in tests. Calls made through the shell and opener interfaces
// are written to public containers that a test reads afterwards, and other public fields are set
// beforehand to steer the replies. Posted work waits in a queue until the test runs it, while a
// dialog is answered before its call returns.
struct SentEvent {
  std::string window;
  std::string event;
  nlohmann::ordered_json payload;
};

class FakeShell : public platform::WindowShell {
 public:
  FakeShell() { windows.insert("main"); }

  void emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) override {
    // An event for a label that is not in `windows` is dropped, so `events` holds just what an
    // open window would have received.
    if (windows.count(label)) events.push_back({label, event, payload});
  }
  bool has_window(const std::string& label) override { return windows.count(label) > 0; }
  void focus(const std::string& label) override { focused.push_back(label); }
  bool open_window(const std::string& label, const std::optional<platform::WindowPosition>& position) override {
    // Both lists grow before fail_open is looked at, so entry i of `opened` and entry i of
    // `positions` describe the same request, even a refused one.
    opened.push_back(label);
    positions.push_back(position);
    if (fail_open) return false;
    windows.insert(label);
    return true;
  }
  std::vector<std::string> window_labels() override { return {windows.begin(), windows.end()}; }
  // Calling focus() does not change this answer; a test sets focus_holder itself.
  bool has_focus(const std::string& label) override { return focus_holder == label; }
  std::optional<platform::WindowFrame> frame(const std::string& label) override {
    auto it = frames.find(label);
    if (it == frames.end()) return std::nullopt;
    return it->second;
  }
  void show(const std::string& label) override { shown.push_back(label); }
  void post(std::function<void()> work) override { posted.push_back(std::move(work)); }
  void dialog(const std::string&, const platform::DialogRequest& request,
              std::function<void(std::optional<std::string>)> done) override {
    dialogs.push_back(request);
    std::optional<std::string> answer;
    // Answers are used up in order, one a dialog. With none queued, `done` gets nullopt.
    if (!dialog_answers.empty()) {
      answer = dialog_answers.front();
      dialog_answers.pop_front();
    }
    done(answer);
  }
  void run_posted() {
    while (!posted.empty()) {
      // The work leaves the queue before it runs, so it may post more, which this same loop then
      // runs.
      auto work = std::move(posted.front());
      posted.pop_front();
      work();
    }
  }

  std::set<std::string> windows;
  std::vector<SentEvent> events;
  std::vector<std::string> focused;
  std::vector<std::string> opened;  // every window asked for, made or not
  std::vector<std::optional<platform::WindowPosition>> positions;
  std::vector<std::string> shown;
  bool fail_open = false;
  std::string focus_holder;
  std::map<std::string, platform::WindowFrame> frames;
  std::deque<std::function<void()>> posted;
  std::vector<platform::DialogRequest> dialogs;
  std::deque<std::optional<std::string>> dialog_answers;
};

class FakeOpener : public platform::Opener {
 public:
  std::optional<std::string> open(const std::string& target) override {
    opened.push_back(target);
    return fail;
  }
  std::optional<std::string> reveal(const std::string& path) override {
    revealed.push_back(path);
    return fail;
  }
  std::vector<std::string> opened;
  std::vector<std::string> revealed;
  // Returned by open and reveal alike, after the target has been recorded.
  std::optional<std::string> fail;
};

}  // namespace quirel::testing
