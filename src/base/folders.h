// Where the program keeps its own files, as the start-up found them.
#pragma once

#include <string>

namespace quirel {

struct Folders {
  std::string data;     // the writer program's own data folder (book lists)
  std::string local;    // the per-machine application data folder
  std::string roaming;  // the roaming application data folder
};

}  // namespace quirel
