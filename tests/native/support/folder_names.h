// What a folder holds, by name and sorted, hidden files included, so a test
// sees a side file left behind as plainly as a missing one.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace quirel::testing {

inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quirel::testing
