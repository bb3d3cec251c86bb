// The router with every command's argument reader: the input names a command
// of any group, then gives its request body. A book is open in a temporary
// folder, and every path the input names is kept inside that folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/router.h"
#include "support/harness.h"

namespace {

using quirel::Json;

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
  for (const char* key : {"path", "to", "copy"}) {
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
  static const auto* commands = new std::vector<std::string_view>(quirel::command_names());
  if (size == 0) return 0;
  // "name\nbody" names its command, so the seeds keep their meaning as
  // groups grow; otherwise the first byte picks one.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view name = (*commands)[data[0] % commands->size()];
  std::string body(input.substr(1));
  if (auto lf = input.find('\n'); lf != std::string_view::npos) {
    for (auto known : *commands) {
      if (known == input.substr(0, lf)) {
        name = known;
        body = std::string(input.substr(lf + 1));
      }
    }
  }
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
