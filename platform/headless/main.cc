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

namespace {

using quirel::Answer;
using quirel::Call;
using quirel::Reply;
using nlohmann::json;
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
  json request = json::parse(line, nullptr, false);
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
    if (request.contains("args") && !request["args"].is_null()) call.args = request["args"];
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
        shell.write_line(json::parse(out.dump(-1, ' ', false, json::error_handler_t::replace)));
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

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  HeadlessShell shell(std::cout);
  quirel::platform::TaskPool pool;
  quirel::App app(shell, pool, quirel::platform::desktop_opener());

  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      json peek = json::parse(line, nullptr, false);
      if (peek.is_object() && peek.value("wait", false) == true) {
        shell.wait_idle();
        continue;
      }
      shell.begin_work();
      shell.post([&app, &shell, line] {
        handle_line(app, shell, line);
        shell.end_work();
      });
    }
    shell.finish();
  });
  shell.run();
  reader.join();
  pool.wait_idle();
  return 0;
}
