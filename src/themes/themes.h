// The palette library and palette files as bytes: where the library lives,
// the size limit, and the palette file's extension. What the texts say is the
// page's business; nothing here parses them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quirel::themes {

// The same limit for the library and a palette file, on reading and writing.
inline constexpr std::size_t kLimit = 524288;

// `palettes.json` under `Quirel` in the roaming folder; none without one.
std::optional<std::string> palettes_path(std::string_view roaming);

// The whole text of a plain file of at most kLimit bytes of valid UTF-8;
// none for anything else (missing, a folder, too large, unreadable, not UTF-8).
std::optional<std::string> read_capped(const std::string& path);

// Accepts only a path whose last component has the extension `quirtheme`
// (ASCII case ignored); a leading dot alone is no extension.
Status made_as(std::string_view path);

// Replaces the library through the side file, so a reader never sees half of it.
Status write_library(std::string_view roaming, const std::string& text);

// Writes a palette file: only with the extension, at most kLimit bytes.
Status write_palette_file(const std::string& path, const std::string& text);

}  // namespace quirel::themes
