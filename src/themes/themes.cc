// Palette storage: the shared palette library and `.quirtheme` files.
#include "themes/themes.h"

#include <filesystem>

#include "base/files.h"
#include "base/text.h"

namespace quirel {

namespace themes {

namespace {

constexpr std::string_view kFolder = "Quirel";
constexpr std::string_view kLibraryName = "palettes.json";
constexpr std::string_view kExtension = "quirtheme";

}  // namespace

std::optional<std::string> palettes_path(std::string_view roaming) {
  if (roaming.empty()) return std::nullopt;
  return (std::filesystem::path(roaming) / kFolder / kLibraryName).string();
}

std::optional<std::string> read_capped(const std::string& path) {
  auto text = read_regular_file(path, kLimit);
  if (!text || !valid_utf8(*text)) return std::nullopt;
  return std::move(text).value();
}

Status made_as(std::string_view path) {
  if (has_nul(path)) return Error::message("Palette must be saved as .quirtheme.");
  std::string name = std::filesystem::path(path).filename().string();
  std::size_t dot = name.rfind('.');
  bool ok = false;
  if (dot != std::string::npos && dot != 0) {
    ok = equals_ignoring_ascii_case(std::string_view(name).substr(dot + 1), kExtension);
  }
  if (!ok) return Error::message("Palette must be saved as .quirtheme.");
  return {};
}

Status write_library(std::string_view roaming, const std::string& text) {
  if (text.size() > kLimit) return Error::message("Palettes file is too large.");
  auto library = palettes_path(roaming);
  if (!library) return Error::message("No folder to keep palettes in.");
  QUIREL_TRY(make_folders(std::filesystem::path(*library).parent_path().string()));
  // A side file of this write's own: another program writing the library at
  // the same moment never writes into it, nor renames it away.
  return replace_file(*library, text);
}

Status write_palette_file(const std::string& path, const std::string& text) {
  QUIREL_TRY(made_as(path));
  if (text.size() > kLimit) return Error::message("Too large for a palette file.");
  return replace_file(path, text);
}

}  // namespace themes

}  // namespace quirel
