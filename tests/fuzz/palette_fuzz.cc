// The palette reader: any bytes as a palette file, read back as the page
// would ask for them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "support/harness.h"
#include "themes/themes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* dir = new quirel::testing::TempDir();
  std::string path = dir->file("fuzz.quirtheme");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto text = quirel::themes::read_capped(path);
  if (text && text->size() != size) __builtin_trap();
  return 0;
}
