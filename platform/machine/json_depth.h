// One nesting limit for every JSON text read from outside, checked before a
// parser walks it recursively.
#pragma once

#include <cstddef>
#include <string_view>

namespace quirel::platform {

inline constexpr std::size_t kJsonDepthLimit = 64;

// Whether no array or object in `text` nests deeper than `limit`. Brackets
// inside strings are not counted; the text need not be valid JSON.
inline bool json_depth_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace quirel::platform
