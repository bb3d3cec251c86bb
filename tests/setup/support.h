// A temporary machine for setup tests: every place of the setup program moved
// under one folder, the real program and the stand-in app copied in, and a
// way to run them and wait for what they leave.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/entry_store.h"
#include "machine/programs.h"
#include "machine/setup_places.h"

namespace quirel::setup::testing {

namespace fs = std::filesystem;

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spill(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline void copy_program(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  ::chmod(to.c_str(), 0755);
}

// A program name no other test process uses: whether a program runs is
// asked of the whole machine.
inline std::string own_name(const std::string& base) { return base + "-" + std::to_string(::getpid()); }

// Waits for a condition, checking every 20 ms. The deadline is for a program
// that is really stuck, with room for a machine too busy to run it quickly.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// Stops every process running a program of this file name.
inline void stop_programs(const std::string& name) {
  for (auto& e : fs::directory_iterator("/proc")) {
    std::string pid = e.path().filename();
    if (pid.empty() || pid[0] < '0' || pid[0] > '9') continue;
    std::error_code ec;
    auto exe = fs::read_symlink(e.path() / "exe", ec);
    if (!ec && exe.filename() == name) ::kill(std::stoi(pid), SIGKILL);
  }
}

class Machine {
 public:
  Machine() {
    char tmpl[] = "/tmp/quirel-setup-test-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    ::setenv("QUIREL_SETUP_ROOT", root_.c_str(), 1);
    ::setenv("HOME", "/home/writer", 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QUIREL_FAKE_PLAN", (root_ + "/plan.json").c_str(), 1);
    ::setenv("QUIREL_FAKE_LOG", (root_ + "/log.jsonl").c_str(), 1);
  }
  ~Machine() {
    for (pid_t pid : running_) {
      ::kill(pid, SIGKILL);
      platform::wait_program(pid);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  const std::string& root() const { return root_; }
  platform::Scope scope() const { return platform::current_scope(); }
  std::string entries() const { return platform::entries_folder(scope()); }
  std::string apps() const { return platform::apps_root(scope()); }

  void plan(const nlohmann::json& p) { spill(root_ + "/plan.json", p.dump()); }

  // The stand-in's runs so far: each {"role", "args"}.
  std::vector<nlohmann::json> log() const {
    std::vector<nlohmann::json> out;
    std::istringstream in(slurp(root_ + "/log.jsonl"));
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  int run(const std::string& program, const std::vector<std::string>& args) {
    auto started = platform::start_program(program, args);
    EXPECT_EQ(started.error, 0) << program;
    if (started.error) return -1;
    return platform::wait_program(started.pid).code;
  }

  // Starts a program and leaves it running until the test ends.
  void keep_running(const std::string& program) {
    auto started = platform::start_program(program, {});
    ASSERT_EQ(started.error, 0);
    running_.push_back(started.pid);
    ASSERT_TRUE(eventually([&] { return platform::program_running(fs::path(program).filename()); }));
  }

  // Every file under the root, as paths relative to it.
  std::vector<std::string> tree() const {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root_)) {
      if (!e.is_directory()) out.push_back(fs::relative(e.path(), root_).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string root_;
  std::vector<pid_t> running_;
};

}  // namespace quirel::setup::testing
