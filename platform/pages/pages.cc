/*
 * Finds a packed file by scanning the table for an exact path, and picks a content type from the
 * end of a name. Letter case counts in both, and a found page points into the table itself.
 */
#include "pages/pages.h"

namespace quirel::platform {

const PackedPage* find_page(std::string_view path) {
  std::size_t count = 0;
  const PackedPage* pages = packed_pages(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (path == pages[i].path) return &pages[i];
  }
  return nullptr;
}

std::string_view page_content_type(std::string_view path) {
  auto ends = [&](std::string_view ext) {
    // The size is checked first, because the subtraction would wrap for a path shorter than the
    // extension.
    return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js") || ends(".mjs")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".json")) return "application/json";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".webp")) return "image/webp";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".woff")) return "font/woff";
  if (ends(".ttf")) return "font/ttf";
  if (ends(".ico")) return "image/x-icon";
  return "application/octet-stream";
}

}  // namespace quirel::platform
