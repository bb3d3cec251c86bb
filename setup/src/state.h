// The setup program's one shared state and the mode it started in.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "local_record.h"

namespace quirel::setup {

struct Pack;  // the packed contents of a packed setup (payload.h)

struct InstallMode {
  std::shared_ptr<const Pack> pack;
};
struct RemoveMode {
  Local record;
  std::string folder;   // the folder the running program sits in
  std::string program;  // the running program as its install names it
};
struct BrokenMode {
  std::string said;
};
struct EmptyMode {};

using SetupMode = std::variant<InstallMode, RemoveMode, BrokenMode, EmptyMode>;

class Setup {
 public:
  explicit Setup(SetupMode mode) : mode_(std::move(mode)) {}

  const SetupMode& mode() const { return mode_; }

  // Sets `working`; false when it was set already, so one job runs at a time.
  bool start_work() { return !working_.exchange(true); }
  void end_work() { working_.store(false); }
  bool working() const { return working_.load(); }

  // The program file to delete when the process exits, replacing any other.
  void delete_at_exit(std::string path) {
    std::lock_guard lock(m_);
    delete_at_exit_ = std::move(path);
  }
  std::optional<std::string> take_delete_at_exit() {
    std::lock_guard lock(m_);
    return std::exchange(delete_at_exit_, std::nullopt);
  }

 private:
  const SetupMode mode_;
  std::atomic<bool> working_{false};
  std::mutex m_;
  std::optional<std::string> delete_at_exit_;
};

}  // namespace quirel::setup
