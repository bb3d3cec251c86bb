// The router with every command's argument reader: the first byte picks a
// command, the rest is its request body. A book is open in a temporary
// folder, and every path the input names is kept inside that folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/router.h"
#include "support/harness.h"

namespace {

using quirel::Json;

constexpr std::string_view kCommands[] = {
    "about",         "about_open",       "append_entries",   "book_check",        "book_close",
    "book_create",   "book_details",     "book_facts",       "book_last",         "book_open",
    "book_path",     "book_recent",      "clear_reading_mark", "copy_book",       "launched_with",
    "log_all",       "log_counts",       "log_cuts",         "log_versions",      "reading_marks",
    "reveal_book",   "save_reading_mark", "save_structure",  "save_text",         "set_book_details",
    "theme_file_read", "theme_file_write", "themes_read",    "themes_write",      "wanted_scene",
};

struct World {
  quirel::testing::Harness h;
  quirel::testing::TempDir dir;
  std::string book = dir.file("fuzz.quirel");
  World() {
    h.call("book_create", {{"path", book}, {"title", "Fuzz"}});
    h.call("book_open", {{"path", book}});
  }
};

// Keeps a path argument inside the temporary folder, NULs and all.
void confine(Json& args, const World& w) {
  if (!args.is_object()) return;
  for (const char* key : {"path", "to"}) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) continue;
    std::string name = it->get<std::string>();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    *it = w.dir.file(name.empty() ? "x" : name.substr(0, 64));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World();
  if (size == 0) return 0;
  std::string_view name = kCommands[data[0] % std::size(kCommands)];
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  quirel::Call call;
  call.name = std::string(name);
  quirel::read_call_args(call, body);
  confine(call.args, *world);
  Json args = call.args;
  if (call.too_deep) args = Json::object();  // the refusal path is covered by the tests
  world->h.call(call.name, std::move(args));
  // A command that closed or replaced the book leaves the next input a fresh one.
  if (name == "book_close" || name == "book_open") world->h.call("book_open", {{"path", world->book}});
  return 0;
}
