// The naming rules of the native file dialogs, kept free of GTK so that they
// are tested without a display.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace quirel::gtk
