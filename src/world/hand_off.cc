#include "world/hand_off.h"

#include <cstdlib>
#include <cstring>

#include "sagery_program.h"

namespace quirel::world {

bool dev_lore_on() {
  const char* v = std::getenv("QUIREL_DEV_LORE");
  return v && std::strcmp(v, "1") == 0;
}

std::optional<std::string> sagery_exe() {
  if (auto installed = platform::installed_sagery()) return installed;
  if (dev_lore_on()) return platform::dev_sagery();
  return std::nullopt;
}

Status run_sagery(const std::string& world_path, const std::vector<std::string>& request,
                  const std::optional<std::string>& book_path) {
  auto program = sagery_exe();
  if (!program) return Error::message("Sagery not found on this computer.");
  std::vector<std::string> args;
  args.reserve(request.size() + 3);
  args.push_back(world_path);
  args.insert(args.end(), request.begin(), request.end());
  if (book_path) {
    args.push_back("--book");
    args.push_back(*book_path);
  }
  if (int error = platform::start_sagery(*program, args)) {
    return Error::message("Sagery would not start: " + Error::io(error).text());
  }
  return {};
}

std::string json_argument_text(const Json& value) {
  // Json keeps object members in key order, and the plain dump is compact;
  // an argument read from the page is UTF-8, so nothing needs replacing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quirel::world
