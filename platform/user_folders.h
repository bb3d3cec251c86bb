// The user's data folders, standing in for the known folders of the original
// platform. Both follow the XDG environment, so tests can move them.
#pragma once

#include <string>

namespace quirel::platform {

// Per-machine application data (LocalAppData): $XDG_DATA_HOME or ~/.local/share.
std::string local_data_folder();

// Roaming application data: $APPDATA when set, else $XDG_CONFIG_HOME or ~/.config.
std::string roaming_data_folder();

// The path of the running program file; empty when it cannot be found.
std::string program_file();

}  // namespace quirel::platform
