// The spelling dictionary reader over any bytes as a `default.dic`, and a
// word added to such a file: it must read back among the words.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "spelling/user_dictionary.h"
#include "support/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* dir = new quirel::testing::TempDir();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)quirel::spelling::dictionary_words(bytes);

  std::string path = dir->file("default.dic");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string word = "Quirelwort";
  if (quirel::spelling::add_to_dictionary(path, {word})) {
    auto words = quirel::spelling::read_dictionary(path);
    if (std::find(words.begin(), words.end(), word) == words.end()) __builtin_trap();
  }
  return 0;
}
