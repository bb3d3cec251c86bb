// The user style that names the desktop's interface face. No GTK here: the
// native tests read it without a display.
#pragma once

#include <string>

namespace quirel::gtk {

// `text` as a quoted CSS string: a family name comes from the system's font
// files, and one holding a quote or a backslash must not end the rule early.
inline std::string css_string(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      // Only a hex escape can carry a control character; the space closes it
      // so a following hex digit is not read into it.
      out += '\\';
      if (c >= 0x10) out += kHex[c >> 4];
      out += kHex[c & 0xf];
      out += ' ';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Named as the installed family: for a generic name the web view runs its
// whole font matching again at every size, weight and style it draws; for a
// family it has found once, far less. Empty `desktop_family`: none was found.
inline std::string system_faces_style(const std::string& desktop_family) {
  std::string faces = desktop_family.empty() ? std::string() : css_string(desktop_family) + ", ";
  return ":root { --ui-face: " + faces + "system-ui, sans-serif !important; }";
}

}  // namespace quirel::gtk
