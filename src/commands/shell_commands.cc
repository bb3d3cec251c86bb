// The app shell's own small commands: about, its links, and what the window
// was given at launch.
#include <sys/stat.h>

#include "commands/args.h"
#include "commands/router.h"
#include "user_folders.h"

namespace quirel {

namespace {

// The maker's addresses behind About's two links.
constexpr std::string_view kSiteAddress = "https://quirel.app/";
constexpr std::string_view kHelpAddress = "mailto:help@quirel.app";

// The version comes from the configuration, while the build time is read from the modification
// time of the running program's own file. That time stays null when the program's path is empty,
// stat fails or the seconds are negative, so the call still answers.
void about(Context& ctx, Call& call) {
  OrderedJson answer = OrderedJson::object();
  answer["version"] = std::string(ctx.config.version);
  answer["built"] = nullptr;
  std::string self = platform::program_file();
  struct stat st {};
  if (!self.empty() && ::stat(self.c_str(), &st) == 0 && st.st_mtim.tv_sec >= 0) {
    // Milliseconds since the epoch: 1700000000 s and 250000000 ns give 1700000000250. The cast
    // comes before the multiplication so that it is done in at least 64 bits.
    answer["built"] = static_cast<long long>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  }
  std::string_view id = ctx.config.identifier;
  // The length test must come first: on a shorter identifier size() - 4 would wrap round and
  // substr would throw. "a.dev" gives true, "dev" gives false.
  answer["dev"] = id.size() >= 4 && id.substr(id.size() - 4) == ".dev";
  call.reply.ok(std::move(answer));
}

// The page sends a key, not an address, so nothing but the two constants above can reach the
// opener.
void about_open(Context& ctx, Call& call) {
  auto which = arg_text(call, "which");
  if (!which) return call.reply.fail(which.error());
  std::string_view address;
  if (*which == "site") {
    address = kSiteAddress;
  } else if (*which == "help") {
    address = kHelpAddress;
  } else {
    return call.reply.fail(Error::message("About has no such link."));
  }
  if (auto failed = ctx.opener->open(std::string(address))) {
    return call.reply.fail(Error::message("Could not open it: " + *failed));
  }
  call.reply.ok(nullptr);
}

// Touches no book slot, yet runs in the window's book queue, so the path it answers is the one
// left by the calls sent before it.
void book_path(Context& ctx, Call& call) { reply_text(call.reply, ctx.open.window_book_path(call.window)); }

// Taking the record removes it, so a second call from the same window answers null unless another
// record has been set since.
void launched_with(Context& ctx, Call& call) {
  auto record = ctx.open.take_launch_record(call.window);
  if (!record) return call.reply.ok(nullptr);
  OrderedJson answer = OrderedJson::object();
  answer["path"] = record->path;
  answer["kind"] = record->kind;
  call.reply.ok(std::move(answer));
}

void wanted_scene(Context& ctx, Call& call) { reply_text(call.reply, ctx.open.take_wanted_scene(call.window)); }

constexpr Command kTable[] = {
    {"about", about, Runs::main},
    {"about_open", about_open, Runs::main},
    {"book_path", book_path, Runs::book_at_once},
    {"launched_with", launched_with, Runs::main},
    {"wanted_scene", wanted_scene, Runs::main},
};

}  // namespace

const std::span<const Command> kShellCommands = kTable;

}  // namespace quirel
