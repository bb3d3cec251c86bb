// The naming rules of the native file dialogs, kept free of GTK so that they
// are tested without a display.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window_shell.h"

namespace quirel::gtk {

// The chosen save path with the filter's first extension added when the
// final component has none (a bare name); otherwise unchanged. A filter whose
// first extension is empty or "*" adds nothing.
inline std::string with_filter_extension(const std::string& path, const std::vector<std::string>& extensions) {
  if (extensions.empty() || extensions.front().empty() || extensions.front() == "*") return path;
  auto slash = path.rfind('/');
  std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  auto dot = name.rfind('.');
  if (name.empty() || (dot != std::string_view::npos && dot != 0)) return path;
  return path + "." + extensions.front();
}

// A glob that matches "*.ext" in any ASCII letter case ("*.[pP][dD][fF]").
inline std::string any_case_pattern(std::string_view extension) {
  std::string out = "*.";
  for (char c : extension) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      // Characters the glob would read as its own are matched literally.
      if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') out += '\\';
      out += c;
      continue;
    }
    char lower = static_cast<char>(c | 0x20), upper = static_cast<char>(c & ~0x20);
    out += '[';
    out += lower;
    out += upper;
    out += ']';
  }
  return out;
}

// A window operation refused: its status and the text the page receives.
struct DialogRefusal {
  int status;
  std::string text;
};

// Reads what a page asked of the dialog operation `op` (its title, starting
// path, filters, and the flags multiple and directory) into `request` and
// `multiple`. Answers the refusal for an unknown operation or an option of
// the wrong kind. The page's JSON is never trusted to have the kinds it
// should: a flag is on only when it is true.
inline std::optional<DialogRefusal> read_dialog_options(const std::string& op, const nlohmann::json& args,
                                                        platform::DialogRequest& request, bool& multiple) {
  using Json = nlohmann::json;
  if (op == "open-dialog") {
    request.kind = platform::DialogKind::Open;
  } else if (op == "save-dialog") {
    request.kind = platform::DialogKind::Save;
  } else if (op == "folder-dialog") {
    request.kind = platform::DialogKind::Folder;
  } else {
    return DialogRefusal{404, "Window operation " + op + " not found"};
  }
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto flag = [&](const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
  };
  auto title = text("title"), start = text("defaultPath");
  if (!title || !start) return DialogRefusal{400, "A dialog's title and defaultPath are texts."};
  request.title = *title;
  request.default_path = *start;
  multiple = flag("multiple");
  if (op == "open-dialog" && flag("directory")) request.kind = platform::DialogKind::Folder;
  if (auto it = args.find("filters"); it != args.end() && !it->is_null()) {
    bool good = it->is_array();
    for (const auto& f : good ? *it : Json::array()) {
      good = good && f.is_object() && f.value("name", Json()).is_string() && f.value("extensions", Json()).is_array();
      if (!good) break;
      platform::DialogFilter filter{f["name"].get<std::string>(), {}};
      for (const auto& e : f["extensions"]) {
        good = good && e.is_string();
        if (good) filter.extensions.push_back(e.get<std::string>());
      }
      request.filters.push_back(std::move(filter));
    }
    if (!good) return DialogRefusal{400, "A dialog's filters are a list of {name, extensions}."};
  }
  return std::nullopt;
}

}  // namespace quirel::gtk
