// A live quirel-headless process: requests go in one line at a time while it
// runs, so a test can hold it mid-work, answer by answer, or kill it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_text.h"

namespace quirel::testing {

class HeadlessChild {
 public:
  // Starts the program with `env` added to this process's environment;
  // through `launcher` when one is given: a program and its arguments, which
  // the program's path follows (setpriv and its switches, say).
  explicit HeadlessChild(const std::map<std::string, std::string>& env = {},
                         const std::vector<std::string>& launcher = {});
  ~HeadlessChild();
  HeadlessChild(const HeadlessChild&) = delete;
  HeadlessChild& operator=(const HeadlessChild&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes one request line; false when the program no longer reads.
  bool send(const Json& request);
  // The next output line, or none when the program ended or the time ran out.
  std::optional<Json> next_line(std::chrono::milliseconds timeout = std::chrono::minutes(2));
  // Sends a request with this id and waits for the line answering it.
  std::optional<Json> call(int id, const std::string& command, const Json& args, const std::string& window = "main");

  // Ends input and waits for the exit code.
  int finish();
  // SIGKILL, then reaps the process.
  void kill();

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace quirel::testing
