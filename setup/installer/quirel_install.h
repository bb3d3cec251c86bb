// Quirel's own installer and uninstaller, keeping the contract a packed setup
// expects of an app's installer: "/S" silent, "/UPDATE" over an older copy,
// "/D=<folder>" last and unquoted; the uninstaller takes "_?=<folder>" last.
// Neither has a window: started without arguments the installer installs
// silently into the default folder.
#pragma once

#include <string>
#include <vector>

#include "contents.h"
#include "machine/setup_places.h"

namespace quirel::installer {

inline constexpr char kListName[] = "install.list";
inline constexpr const char* kUninstaller = platform::kUninstallerName;

// Installs the carried files into the "/D=" folder (default `<apps
// root>/Quirel`), lists them, leaves `uninstall`, the entries and types,
// and the Uninstall entry with `version`. 0, 1 on a failed write, 2 for a
// folder that cannot be used (for every user: one another user could change).
int install_quirel(const Contents& contents, const std::vector<std::string>& args, const std::string& version);

// Removes exactly what the install listed in the "_?=" folder (or the
// program's own folder), then emptied folders, entries, types, the list, the
// Uninstall entry and last the uninstaller itself, so that run again it
// finishes a removal cut short at any point. 2 with nothing deleted for `/`,
// the home folder or a folder without its list that this uninstaller is not
// in; 1 when a listed file stays.
int uninstall_quirel(const std::vector<std::string>& args, const std::string& own_path);

}  // namespace quirel::installer
