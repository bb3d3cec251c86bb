/*
 * Sets WebKit's CPU raster variable when /dev/dri shows no render node or software GL is demanded.
 */
#include "gtk/raster.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "gtk/raster_choice.h"

namespace quirel::gtk {

void prefer_cpu_raster_without_gpu() {
  std::vector<std::string> entries;
  std::error_code failed;
  // An absent folder sets the error code instead of throwing, leaving the list empty.
  for (std::filesystem::directory_iterator it("/dev/dri", failed), end; !failed && it != end; it.increment(failed))
    entries.push_back(it->path().filename().string());
  if (gl_is_software(std::getenv("LIBGL_ALWAYS_SOFTWARE"), entries))
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", /*overwrite=*/0);
}

}  // namespace quirel::gtk
