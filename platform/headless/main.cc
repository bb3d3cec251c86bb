// quirel-headless: the writer program's start-up and router without a window,
// driven by one JSON request per line on standard input.
#include <glib.h>

#include <cctype>
#include <iostream>
#include <string>
#include <thread>

#include "commands/router.h"
#include "headless/headless_shell.h"
#include "lib/app.h"
#include "lib/run.h"
#include "lib/start.h"

namespace {

using nlohmann::json;
using quirel::Answer;
using quirel::Call;
using quirel::Reply;
using quirel::platform::HeadlessShell;

std::string decode_base64(const std::string& text) {
  gsize size = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &size);
  std::string out(reinterpret_cast<const char*>(bytes), size);
  g_free(bytes);
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Runs one request on the main thread. Every request counts as work in flight
// until it is done; a call, until it is answered.
void handle_line(quirel::App& app, HeadlessShell& shell, const std::string& line) {
  quirel::LimitedJson parsed = quirel::parse_json_limited(line);
  json& request = parsed.value;
  if (request.is_discarded() || !request.is_object()) {
    shell.write_line({{"bad", "A request must be one JSON object on one line."}});
    return;
  }
  std::string window = "main";
  if (request.contains("window")) {
    if (!request["window"].is_string()) {
      shell.write_line({{"bad", "The window must be a label."}});
      return;
    }
    window = request["window"].get<std::string>();
  }

  if (request.contains("command")) {
    if (!request["command"].is_string()) {
      shell.write_line({{"bad", "The command must be a name."}});
      return;
    }
    shell.ensure_window(window);
    Call call;
    call.name = request["command"].get<std::string>();
    call.window = window;
    if (request.contains("args") && !request["args"].is_null()) call.args = std::move(request["args"]);
    const auto& deep = parsed.too_deep;
    if (deep && deep->size() >= 2 && (*deep)[0] == "args" && !(*deep)[1].empty()) call.too_deep = (*deep)[1];
    if (request.contains("body_base64") && request["body_base64"].is_string()) {
      call.body = decode_base64(request["body_base64"].get<std::string>());
    }
    if (request.contains("headers") && request["headers"].is_object()) {
      for (auto& [k, v] : request["headers"].items()) {
        if (v.is_string()) call.headers[lower(k)] = v.get<std::string>();
      }
    }
    json id = request.contains("id") ? request["id"] : json(nullptr);
    shell.begin_work();
    call.reply = Reply([&shell, id](Answer answer) {
      shell.post([&shell, id, answer = std::move(answer)] {
        nlohmann::ordered_json out;
        out["id"] = id;
        if (answer.ok) {
          out["ok"] = answer.value;
        } else {
          out["error"] = answer.error;
        }
        shell.write_line(out);
        shell.end_work();
      });
    });
    std::string name = call.name;
    Reply reply = call.reply;
    if (!app.handle(std::move(call))) reply.fail_text(quirel::not_found_text(name));
    return;
  }
  if (request.contains("destroyed")) {
    shell.drop_window(window);
    app.on_window_destroyed(window);
    return;
  }
  if (request.contains("launch")) {
    const json& list = request["launch"];
    bool texts = list.is_array();
    for (const auto& a : list) texts = texts && a.is_string();
    if (!texts || (request.contains("cwd") && !request["cwd"].is_string())) {
      shell.write_line({{"bad", "A launch is a list of arguments and a working folder."}});
      return;
    }
    std::vector<std::string> args = list.get<std::vector<std::string>>();
    std::string cwd = request.value("cwd", std::string());
    // The hand-over counts as work in flight until it has decided.
    shell.begin_work();
    app.on_second_launch(std::move(args), std::move(cwd), [&shell] { shell.end_work(); });
    return;
  }
  if (request.contains("dialog")) {
    const json& answer = request["dialog"];
    if (answer.is_string()) {
      shell.queue_dialog_answer(answer.get<std::string>());
    } else {
      shell.queue_dialog_answer(std::nullopt);
    }
    return;
  }
  shell.write_line({{"bad", "The request names nothing to do."}});
}

// The headless host: the window "main" exists from the start; requests are
// read on a thread of their own and carried out on the main loop.
class HeadlessHost final : public quirel::ShellHost {
 public:
  quirel::platform::WindowShell& shell() override { return shell_; }

  quirel::Result<int> run(quirel::App& app, const std::vector<std::string>& args) override {
    app.on_setup(args, quirel::current_folder());
    std::thread reader([&] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        json peek = quirel::parse_json_or_discarded(line);
        // A "wait" that is not a boolean is an ordinary request line (and so
        // reported as one), never a reason to end the host.
        if (peek.is_object() && peek.contains("wait") && peek["wait"] == true) {
          shell_.wait_idle();
          continue;
        }
        shell_.begin_work();
        shell_.post([&app, this, line] {
          handle_line(app, shell_, line);
          shell_.end_work();
        });
      }
      shell_.finish();
    });
    shell_.run();
    reader.join();
    return 0;
  }

 private:
  HeadlessShell shell_{std::cout};
};

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Reading input would flush the output from the reader thread, outside the
  // shell's lock, and could write a line twice.
  std::cin.tie(nullptr);
  HeadlessHost host;
  return quirel::run(host, argc, argv);
}
