// Handing work to Sagery, the world program: every change of a world is
// Sagery's, started with a command line and then left alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_text.h"

namespace quirel::world {

// Whether QUIREL_DEV_LORE is exactly "1": only then is a development build
// looked for, so an ordinary start never runs whatever sits beside it.
bool dev_lore_on();

// The installed Sagery, else (with QUIREL_DEV_LORE) a development build.
std::optional<std::string> sagery_exe();

// Starts Sagery with the world path, the request's arguments, then "--book"
// and the book's path when there is one; does not wait. "Sagery not found
// on this computer." or "Sagery would not start: " and the system's text.
Status run_sagery(const std::string& world_path, const std::vector<std::string>& request,
                  const std::optional<std::string>& book_path);

// A JSON argument as Sagery reads it: compact, members sorted by key at
// every depth.
std::string json_argument_text(const Json& value);

}  // namespace quirel::world
