// What Quirel's installer writes outside its app folder on Linux: the menu
// and desktop entries that start the program and open its files, and the
// shared-mime-info package naming `.quirel` books and `.proof` reading
// copies. The texts are built from the app folder alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "machine/setup_places.h"

namespace quirel::installer {

inline constexpr char kProduct[] = "Quirel";
inline constexpr char kProgram[] = "quirel";
inline constexpr char kIcon[] = "quirel.svg";
inline constexpr char kBookType[] = "application/x-quirel-book";
inline constexpr char kProofType[] = "application/x-quirel-proof";

// The `.desktop` text for the program in `folder`; `shown` false keeps it
// out of the menu while it still opens the types.
std::string desktop_entry(const std::string& folder, bool shown = true);
// Whether an entry's text keeps it out of the menu.
bool entry_hidden(const std::string& entry_text);
// Whether an entry's text is one this installer wrote for `folder`.
bool entry_starts(const std::string& entry_text, const std::string& folder);

// The shared-mime-info package.
std::string mime_package();

struct Places {
  std::string menu_entry;                    // <share>/applications/Quirel.desktop
  std::optional<std::string> desktop_entry;  // this user's desktop only
  std::string mime_root;                     // <share>/mime
  std::string mime_package;                  // <share>/mime/packages/quirel.xml
};
Places places_for(platform::Scope scope);

// The list of files an install put into the app folder, one relative path a
// line; nothing when any line is not a plain path below the folder.
std::string list_text(const std::vector<std::string>& paths);
std::optional<std::vector<std::string>> parse_list(const std::string& text);

}  // namespace quirel::installer
