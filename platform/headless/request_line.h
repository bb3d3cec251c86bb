// One line of the headless host's input read into what it asks for. Nothing
// here touches the program or the shell, so every line can be tried alone;
// the host carries out what comes back.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json_text.h"
#include "commands/call.h"

namespace quirel::platform {

// A line the host answers with {"bad": text} and nothing else.
struct BadRequest {
  std::string text;
};
// A command for the router; `call.reply` is left for the host to set.
struct CommandRequest {
  Call call;
  Json id;  // null when the line names none
};
struct DestroyedRequest {
  std::string window;
};
struct LaunchRequest {
  std::vector<std::string> args;
  std::string cwd;
};
// The answer the next dialog gets; none stands for a cancelled dialog.
struct DialogAnswer {
  std::optional<std::string> answer;
};

using Request = std::variant<BadRequest, CommandRequest, DestroyedRequest, LaunchRequest, DialogAnswer>;

Request read_request(const std::string& line);

// How the input thread treats a line before the main loop sees it: blank
// lines are passed over, {"wait": true} waits there until the program is
// idle, and everything else is a request.
enum class LineKind { blank, wait, request };
LineKind line_kind(const std::string& line);

}  // namespace quirel::platform
