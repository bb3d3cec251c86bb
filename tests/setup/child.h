// A setup program run as the headless window: requests written to its
// standard input, answers and events read back line by line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

extern char** environ;

namespace quirel::setup::testing {

class Child {
 public:
  static constexpr int kStuckMs = 240000;

  Child(const std::string& program, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> owned = {program};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::setenv("QUIREL_SETUP_HEADLESS", "1", 1);
    if (::posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ::unsetenv("QUIREL_SETUP_HEADLESS");
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Child() {
    close_input();
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (from_ >= 0) ::close(from_);
  }

  void send(const nlohmann::json& line) {
    std::string text = line.dump() + "\n";
    (void)!::write(to_, text.data(), text.size());
  }
  void close_input() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
  }

  // The next output line, or null at the end of output. A busy machine may
  // keep the program quiet for a long while (a synced write of a large file,
  // a slow start); only a program silent for minutes counts as stuck.
  nlohmann::json next() {
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        raw_.push_back(line);
        lines_.push_back(nlohmann::json::parse(line, nullptr, false));
        return lines_.back();
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, kStuckMs) <= 0) return nullptr;
      char buf[65536];
      ssize_t n = ::read(from_, buf, sizeof buf);
      if (n <= 0) return nullptr;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // Reads lines until one satisfies `wanted`; null when output ends first.
  nlohmann::json until(const std::function<bool(const nlohmann::json&)>& wanted) {
    for (;;) {
      auto line = next();
      if (line.is_null() || wanted(line)) return line;
    }
  }
  nlohmann::json answer(int id) {
    return until([id](const nlohmann::json& l) { return l.contains("id") && l["id"] == id; });
  }
  // Sends a command and waits for its answer.
  nlohmann::json call(int id, const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
    send({{"id", id}, {"command", command}, {"args", args}});
    return answer(id);
  }

  // Closes the input, reads the rest and answers the exit code.
  int finish() {
    close_input();
    while (!next().is_null()) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Every line read so far.
  const std::vector<nlohmann::json>& lines() const { return lines_; }
  std::vector<nlohmann::json> events() const {
    std::vector<nlohmann::json> out;
    for (auto& l : lines_) {
      if (l.contains("event")) out.push_back(l["payload"]);
    }
    return out;
  }

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
  std::vector<nlohmann::json> lines_;
  std::vector<std::string> raw_;

 public:
  // The lines as written, for checking key order.
  const std::vector<std::string>& raw() const { return raw_; }
};

}  // namespace quirel::setup::testing
