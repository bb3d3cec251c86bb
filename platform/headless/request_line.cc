/*
 * Turns one line of input into a request value. line_kind() first sorts out blank and wait lines
 * with a parse of its own; read_request() then parses the line under limits and looks for the keys
 * command, destroyed, launch and dialog, in that order. A wrong shape comes back as a BadRequest
 * holding the text to report.
 */
#include "headless/request_line.h"

#include <glib.h>

#include <cctype>

namespace quirel::platform {

namespace {

std::string decode_base64(const std::string& text) {
  gsize size = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &size);
  // Built from the decoded size, so zero bytes in a body do not cut it short.
  std::string out(reinterpret_cast<const char*>(bytes), size);
  g_free(bytes);
  return out;
}

std::string lower(std::string s) {
  // The cast to unsigned char is needed: tolower is undefined for negative values other than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Request read_command(Json& request, LimitedJson& parsed, std::string window) {
  if (!request["command"].is_string()) return BadRequest{"The command must be a name."};
  CommandRequest out;
  Call& call = out.call;
  call.name = request["command"].get<std::string>();
  call.window = std::move(window);
  if (request.contains("args") && !request["args"].is_null()) call.args = std::move(request["args"]);
  // An argument nested too deep was left out; the router refuses it by name.
  const auto& deep = parsed.too_deep;
  // The path's second key names the argument: args, text, 0 marks "text". A path of "args" alone
  // names none and is passed over.
  if (deep && deep->size() >= 2 && (*deep)[0] == "args" && !(*deep)[1].empty()) call.too_deep = (*deep)[1];
  for (const auto& keys : parsed.lone_halves) {
    if (keys.size() >= 2 && keys[0] == "args" && !keys[1].empty()) call.lone_halves.insert(keys[1]);
  }
  if (request.contains("body_base64") && request["body_base64"].is_string()) {
    call.body = decode_base64(request["body_base64"].get<std::string>());
  }
  if (request.contains("headers") && request["headers"].is_object()) {
    for (auto& [k, v] : request["headers"].items()) {
      // Names are stored in lower case, so two that differ only in case share one entry and the
      // later one read wins. Values that are not strings are dropped.
      if (v.is_string()) call.headers[lower(k)] = v.get<std::string>();
    }
  }
  if (request.contains("id")) out.id = std::move(request["id"]);
  return out;
}

Request read_launch(const Json& request) {
  const Json& list = request["launch"];
  bool texts = list.is_array();
  // A bare string also iterates, once, as itself; starting from is_array() keeps
  // {"launch":"a.txt"} refused.
  for (const auto& a : list) texts = texts && a.is_string();
  if (!texts || (request.contains("cwd") && !request["cwd"].is_string())) {
    return BadRequest{"A launch is a list of arguments and a working folder."};
  }
  return LaunchRequest{list.get<std::vector<std::string>>(), request.value("cwd", std::string())};
}

}  // namespace

Request read_request(const std::string& line) {
  LimitedJson parsed = parse_json_limited(line);
  Json& request = parsed.value;
  if (request.is_discarded() || !request.is_object()) {
    return BadRequest{"A request must be one JSON object on one line."};
  }
  std::string window = "main";
  if (request.contains("window")) {
    if (!request["window"].is_string()) return BadRequest{"The window must be a label."};
    window = request["window"].get<std::string>();
  }
  if (request.contains("command")) return read_command(request, parsed, std::move(window));
  if (request.contains("destroyed")) return DestroyedRequest{std::move(window)};
  if (request.contains("launch")) return read_launch(request);
  if (request.contains("dialog")) {
    const Json& answer = request["dialog"];
    // Any answer that is not a string, null included, becomes nullopt.
    return DialogAnswer{answer.is_string() ? std::optional(answer.get<std::string>()) : std::nullopt};
  }
  return BadRequest{"The request names nothing to do."};
}

LineKind line_kind(const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return LineKind::blank;
  Json peek = parse_json_or_discarded(line);
  // A "wait" that is not a boolean is an ordinary request line (and so
  // reported as one), never a reason to end the host.
  if (peek.is_object() && peek.contains("wait") && peek["wait"] == true) return LineKind::wait;
  // Lines that do not parse end here too, so read_request() gets to report them.
  return LineKind::request;
}

}  // namespace quirel::platform
