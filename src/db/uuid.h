// Identifiers the native side mints: new book ids, delivery ids, the starter
// outline of a new book and the scenes a migration makes.
#pragma once

#include <string>

namespace quirel::db {

// A random version-4 UUID in lower-case hyphenated form.
std::string new_uuid();

}  // namespace quirel::db
