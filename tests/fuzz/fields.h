// One fuzz input as several texts: the bytes split at every NUL, so the
// fuzzer can grow any one field without moving the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quirel::fuzz {

inline std::vector<std::string> fields(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      out.emplace_back();
    } else {
      out.back() += static_cast<char>(data[i]);
    }
  }
  return out;
}

// Field `i` counted round the list, so every column gets some text.
inline const std::string& field(const std::vector<std::string>& all, std::size_t i) { return all[i % all.size()]; }

}  // namespace quirel::fuzz
