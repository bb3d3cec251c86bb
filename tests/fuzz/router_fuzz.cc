// The router with every command's argument reader: the input names a command
// of any group, then gives its request body. A book is open in a temporary
// folder, and every path the input names is kept inside that folder. The
// book is connected to a world, and the world program is a stand-in that
// only records its arguments, so the hand-offs run to the program's start.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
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
    std::string program = dir.file("sagery");
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$0.args\"\n";
    ::chmod(program.c_str(), 0700);
    std::filesystem::create_directories(dir.file("root/var/lib/quirel-setup/uninstall"));
    std::ofstream(dir.file("root/var/lib/quirel-setup/uninstall/Sagery.json"))
        << Json({{"InstallLocation", dir.path().string()}, {"MainBinaryName", "sagery"}}).dump();
    ::setenv("QUIREL_SETUP_ROOT", dir.file("root").c_str(), 1);
    h.call("book_create", {{"path", book}, {"title", "Fuzz"}});
    h.call("book_open", {{"path", book}});
    connect();
  }
  // The link rows, written again after an input that moved them.
  void connect() {
    auto guard = h.ctx.open.with_book("main");
    if (!guard) return;
    auto st = guard->db().prepare("INSERT OR REPLACE INTO meta (k, v) VALUES ('world_id', 'W'), ('world_path', ?1)");
    if (!st) return;
    st->bind(1, dir.file("World.sagery"));
    (void)st->run();
  }
};

// A text handed to the world program arrives whole or not at all.
void check_hand_off(const quirel::Call& call, const quirel::testing::Outcome& out) {
  static constexpr std::string_view kHandOffs[] = {"world_add", "world_alias", "world_show"};
  bool hand_off = false;
  for (auto name : kHandOffs) hand_off = hand_off || call.name == name;
  if (!hand_off || !out.ok || !call.args.is_object()) return;
  for (const auto& [key, value] : call.args.items()) {
    if (value.is_string() && value.get_ref<const std::string&>().find('\0') != std::string::npos) std::abort();
  }
}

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
  auto out = world->h.call(call.name, std::move(args));
  check_hand_off(call, out);
  // A command that closed or replaced the book leaves the next input a fresh one.
  if (name == "book_close" || name == "book_open") world->h.call("book_open", {{"path", world->book}});
  if (name == "book_close" || name == "book_open" || name.starts_with("world_")) world->connect();
  return 0;
}
