// Palette storage commands: the shared palette library and `.quirtheme` files.
#include "commands/args.h"
#include "commands/router.h"
#include "themes/themes.h"

namespace quirel {

namespace {

// Four commands pass palette text between the window and disk, with no parsing here. The library
// pair works from the roaming folder, while the file pair uses a path sent by the caller.
// Arguments are checked before anything is read or written, and each handler replies exactly once.
void themes_read(Context& ctx, Call& call) {
  auto library = themes::palettes_path(ctx.folders.roaming);
  // No library path and a failed read both become empty text, so this command has no failing
  // reply.
  std::optional<std::string> text = library ? themes::read_capped(*library) : std::nullopt;
  reply_text(call.reply, text.value_or(std::string()));
}

void themes_write(Context& ctx, Call& call) {
  auto text = arg_text(call, "text");
  if (!text) return call.reply.fail(text.error());
  reply_unit(call.reply, themes::write_library(ctx.folders.roaming, *text));
}

void theme_file_read(Context&, Call& call) {
  auto path = arg_path(call, "path");
  if (!path) return call.reply.fail(path.error());
  // Tested before the read, so the text of a refused path is never fetched and the refusal's own
  // words are the reply.
  if (auto allowed = themes::made_as(*path); !allowed) return call.reply.fail(allowed.error());
  auto text = themes::read_capped(*path);
  if (!text) return call.reply.fail(Error::message("Could not read that palette."));
  reply_text(call.reply, text);
}

void theme_file_write(Context&, Call& call) {
  auto path = arg_path(call, "path");
  if (!path) return call.reply.fail(path.error());
  auto text = arg_text(call, "text");
  if (!text) return call.reply.fail(text.error());
  reply_unit(call.reply, themes::write_palette_file(*path, *text));
}

constexpr Command kTable[] = {
    {"themes_read", themes_read, Runs::main},
    {"themes_write", themes_write, Runs::main},
    {"theme_file_read", theme_file_read, Runs::main},
    {"theme_file_write", theme_file_write, Runs::main},
};

}  // namespace

const std::span<const Command> kThemeCommands = kTable;

}  // namespace quirel
