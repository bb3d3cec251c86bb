// What the desktop's entries (`.desktop` files) can carry and what they
// start. GIO takes an entry only when it finds the program its Exec line
// names, and it looks that path up as written, before the line's "%" codes
// are expanded: a program under a folder whose path holds "%" is never
// found, and no file opens with it.
#pragma once

#include <string>

namespace quirel::platform {

// Whether programs under `folder` can be named by an entry: an absolute path
// of UTF-8 text without "%" and without control characters (an entry is one
// line per key).
bool path_fits_entries(const std::string& folder);

// Whether the entry file at `entry` starts a program that lies under
// `folder`, as the desktop reads its Exec line.
bool entry_runs_from(const std::string& entry, const std::string& folder);

}  // namespace quirel::platform
