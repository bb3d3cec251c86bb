// The setup state seen from the window: commands routed to their tasks,
// progress sent as events, the close guard and the exit handler.
#pragma once

#include <memory>

#include "commands.h"
#include "setup_gtk/setup_window.h"

namespace quirel::setup {

class WindowPage : public platform::SetupPage, public Window {
 public:
  explicit WindowPage(Setup& setup) : setup_(setup), commands_(setup, this) {}

  void attach(platform::SetupEmit emit) override { emit_ = std::move(emit); }
  bool command(const std::string& name, const std::string& args_json,
               std::function<void(bool, std::string)> answer) override;
  bool may_close() override { return !setup_.working(); }
  void on_exit() override;

  void emit(const std::string& event, const std::string& payload_json) override {
    if (emit_) emit_(event, payload_json);
  }

 private:
  Setup& setup_;
  Commands commands_;
  platform::SetupEmit emit_;
};

}  // namespace quirel::setup
