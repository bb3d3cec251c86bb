// The setup page's five commands and the router that starts them. Each runs
// on a thread of its own and answers once, when its work ends.
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "progress.h"
#include "state.h"

namespace quirel::setup {

// A command's answer: its JSON value, or the value the page's call rejects
// with (a text, or a trouble object for an install or a removal).
struct Answer {
  bool ok = true;
  nlohmann::ordered_json value;
};
using Reply = std::function<void(Answer)>;

class Commands {
 public:
  Commands(Setup& setup, Window* window) : setup_(setup), window_(window) {}
  ~Commands() { wait_idle(); }

  // Starts a known command and answers through `reply` later; false for any
  // other name, which the caller refuses.
  bool route(const std::string& name, const nlohmann::json& args, Reply reply);

  // Blocks until every command started so far has answered.
  void wait_idle();

 private:
  void spawn(std::function<void()> work);
  Setup& setup_;
  Window* window_;
  std::mutex m_;
  std::vector<std::thread> tasks_;
};

// The answers themselves, run on the calling thread.
Answer setup_look(const Setup& setup);
Answer setup_check_folder(const std::string& folder);
Answer setup_install(Setup& setup, Window* window, const nlohmann::json& args);
Answer setup_remove(Setup& setup, Window* window);
Answer setup_open(const Setup& setup, const std::string& app);

}  // namespace quirel::setup
