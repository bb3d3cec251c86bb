#include "commands/router.h"

#include <exception>
#include <memory>

#include "commands/args.h"

namespace quirel {

namespace {

// Every group of the program. A group joins by adding its table here.
const std::span<const Command> kGroups[] = {
    kShellCommands,
    kBookCommands,
    kBookListCommands,
    kSaveCommands,
    kThemeCommands,
    kHistoryCommands,
    kDetailsCommands,
    kReadingMarkCommands,
    kExportCommands,
    kProofCommands,
    kSpellCommands,
    kWorldLinkCommands,
    kWorldReadCommands,
    kWorldConnectionCommands,
    kWorldHandOffCommands,
};

const Command* find(std::span<const Command> table, std::string_view name) {
  for (const Command& c : table) {
    // Length first: most candidates are told apart without reading bytes.
    if (c.name.size() == name.size() && c.name == name) return &c;
  }
  return nullptr;
}

// A command must never throw across the router: whatever escapes becomes the
// call's error text.
void run_guarded(const Command& command, Context& ctx, Call& call) {
  try {
    command.run(ctx, call);
  } catch (const std::exception& e) {
    call.reply.fail_text(e.what());
  } catch (...) {
    call.reply.fail_text("The command failed.");
  }
}

}  // namespace

std::string not_found_text(std::string_view name) {
  std::string text = "Command ";
  text += name;
  text += " not found";
  return text;
}

bool route(Context& ctx, Call&& call) {
  const Command* command = nullptr;
  for (auto group : kGroups) {
    if ((command = find(group, call.name))) break;
  }
  if (!command) command = find(ctx.extra_commands, call.name);
  if (!command) return false;
  // As the bridge does, the arguments are read before the command exists
  // for the call: a value too deep to read is the argument's refusal.
  if (call.too_deep) {
    call.reply.fail(args_error(call, *call.too_deep, "recursion limit exceeded"));
    return true;
  }

  switch (command->runs) {
    case Runs::main:
      run_guarded(*command, ctx, call);
      return true;
    case Runs::task: {
      auto moved = std::make_shared<Call>(std::move(call));
      ctx.pool->spawn([command, &ctx, moved] { run_guarded(*command, ctx, *moved); });
      return true;
    }
    case Runs::book:
      break;
  }
  auto moved = std::make_shared<Call>(std::move(call));
  const std::string& window = moved->window;
  ctx.queues.add(*ctx.pool, window, [command, &ctx, moved] { run_guarded(*command, ctx, *moved); });
  return true;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (auto group : kGroups) {
    for (const Command& c : group) names.push_back(c.name);
  }
  return names;
}

}  // namespace quirel
