// The page bundle packed into the program.
#pragma once

#include <cstddef>
#include <string_view>

namespace quirel::platform {

struct PackedPage {
  const char* path;  // relative to the bundle root, e.g. "index.html"
  const unsigned char* data;
  std::size_t size;
};

// Every packed file (generated at build time).
const PackedPage* packed_pages(std::size_t* count);

// The packed file at `path` (without a leading slash), or null.
const PackedPage* find_page(std::string_view path);

// The content type a file is served with, from its extension.
std::string_view page_content_type(std::string_view path);

}  // namespace quirel::platform
