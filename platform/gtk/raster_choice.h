// Which raster the web view draws the pages with. No GTK here: the native
// tests read it without a display.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quirel::gtk {

// True when the only GL this machine offers draws in software: Mesa is told
// to (LIBGL_ALWAYS_SOFTWARE set to a true value), or the kernel offers no GPU
// render node ("renderD…" among `dri_entries`, the names in /dev/dri).
inline bool gl_is_software(const char* always_software, const std::vector<std::string>& dri_entries) {
  if (always_software) {
    std::string_view said(always_software);
    if (!said.empty() && said != "0" && said != "false" && said != "no") return true;
  }
  for (const auto& name : dri_entries)
    if (name.rfind("renderD", 0) == 0) return false;
  return true;
}

}  // namespace quirel::gtk
