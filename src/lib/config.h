// The application configuration the program is built with.
#pragma once

#include <string_view>

namespace quirel {

struct AppConfig {
  std::string_view product_name = "Quirel";
  std::string_view version = "1.0.2";
  std::string_view identifier = "app.quirel.desktop";
};

}  // namespace quirel
