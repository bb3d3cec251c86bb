// One nesting limit for every JSON text either program reads, and a check of
// it that needs no parser, for readers that walk a value recursively.
#pragma once

#include <cstddef>
#include <string_view>

namespace quirel::foundation {

// The deepest nesting of arrays and objects in any JSON the programs read:
// requests, stored values, palettes, setup records and manifests. Deeper
// values are never built, so no recursive copy, print or walk meets one.
inline constexpr std::size_t kJsonNestingLimit = 128;

// Whether no array or object in `text` nests deeper than `limit`. Brackets
// inside strings are not counted; the text need not be valid JSON.
inline bool json_depth_within(std::string_view text, std::size_t limit = kJsonNestingLimit) {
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

}  // namespace quirel::foundation
