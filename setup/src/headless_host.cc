/*
 * Reads one JSON request a line and hands it to `Commands`, whose threads answer later through one
 * locked line writer. Answers may come out in another order than the requests, so the request's
 * `id` is sent back with each. Input ending or a permitted close stops the loop, and the exit
 * handler runs only after the started commands have answered.
 */
#include "headless_host.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "commands.h"
#include "foundation/json_depth.h"
#include "self_delete.h"

namespace quirel::setup {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

class Lines : public Window {
 public:
  explicit Lines(std::ostream& out) : out_(out) {}
  void write(const ordered_json& line) {
    std::lock_guard lock(m_);
    // `dump` throws on text that is not UTF-8 unless told to replace it, and a bad request is
    // echoed here as it came.
    out_ << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    out_.flush();
  }
  void emit(const std::string& event, const std::string& payload) override {
    ordered_json line;
    line["event"] = event;
    line["window"] = "main";
    line["payload"] = ordered_json::parse(payload, nullptr, false);
    write(line);
  }

 private:
  std::mutex m_;
  std::ostream& out_;
};

}  // namespace

void on_exit(Setup& setup) {
  if (auto path = setup.take_delete_at_exit()) delete_self(*path);
}

int run_headless(Setup& setup, std::istream& in, std::ostream& out) {
  Lines lines(out);
  {
    // Declared after `lines` so that it is destroyed first: its destructor waits for threads that
    // still write there.
    Commands commands(setup, &lines);
    for (std::string text; std::getline(in, text);) {
      if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
      json request = foundation::json_depth_within(text)
                         ? json::parse(text, nullptr, false)
                         : json(json::value_t::discarded);
      if (request.is_discarded() || !request.is_object()) {
        lines.write({{"bad", "not a JSON object: " + text}});
        continue;
      }
      if (request.contains("close")) {
        bool closes = may_close(setup);
        lines.write({{"closed", closes}});
        if (closes) break;
        continue;
      }
      auto id = request.contains("id") ? request["id"] : json(nullptr);
      auto name = request.contains("command") && request["command"].is_string()
                      ? request["command"].get<std::string>()
                      : std::string();
      json args = request.contains("args") ? request["args"] : json::object();
      // Runs on a command's thread after this turn of the loop is over, so `id` is copied.
      Reply reply = [&lines, id](Answer a) {
        ordered_json line;
        line["id"] = id;
        line[a.ok ? "ok" : "error"] = std::move(a.value);
        lines.write(line);
      };
      if (!commands.route(name, args, reply)) reply({false, ordered_json("Command " + name + " not found")});
    }
    commands.wait_idle();
  }
  on_exit(setup);
  return 0;
}

}  // namespace quirel::setup
