// Hands a file or an address to the desktop: the default handler, or the file
// manager showing one file. Always an argument list, never a shell string.
#pragma once

#include <optional>
#include <string>

namespace quirel::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens an address (https:, mailto:) or a file with its default handler.
  // Answers the system's error text when nothing could be started.
  virtual std::optional<std::string> open(const std::string& uri_or_path) = 0;
  // Shows the file selected in the file manager (its folder as the fallback).
  virtual std::optional<std::string> reveal(const std::string& path) = 0;
};

// The desktop's own opener (GIO and the file manager over D-Bus).
Opener& desktop_opener();

}  // namespace quirel::platform
