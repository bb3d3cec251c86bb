// Small text helpers of the setup program.
#pragma once

#include <string>

namespace quirel::setup {

// White space (ASCII and the Unicode spaces a person may paste) taken from
// both ends.
std::string trim(const std::string& text);

// ASCII letters lower-cased; every other byte unchanged.
std::string ascii_lower(std::string text);

}  // namespace quirel::setup
