#include "commands/router.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "commands/args.h"
#include "db/no_waiting.h"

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

// Runs the call here and now without ever waiting on another program's lock:
// true when it ran and is answered; false when it met such a lock, its
// writes rolled back and nothing answered, to wait its turn in the queue.
// One at a time, what the main thread did before there were queues costs
// no hand-over to another thread and back.
bool run_at_once(const Command& command, Context& ctx, Call& call) {
  auto answered = std::make_shared<std::optional<Answer>>();
  Reply reply = std::exchange(call.reply, Reply([answered](Answer answer) { *answered = std::move(answer); }));
  bool met = false;
  {
    db::NoWaiting here(met);
    run_guarded(command, ctx, call);
  }
  // Dropped unanswered, the stand-in answers for itself now.
  call.reply = reply;
  if (met) return false;
  if (*answered) reply.give(std::move(**answered));
  return true;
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
    case Runs::book_at_once:
      if (ctx.queues.idle(*ctx.pool, call.window) && run_at_once(*command, ctx, call)) return true;
      break;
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
