// The one handler the program gives the bridge for every page command.
#pragma once

#include <string_view>
#include <vector>

#include "commands/context.h"

namespace quirel {

// Finds the command by its exact name and runs it at once on the main thread,
// starts it on the task pool, or queues it behind the calls the window sent
// for its book before it. Answers false, and nothing else, when no
// command has that name: the bridge then refuses the call itself.
bool route(Context& ctx, Call&& call);

// The bridge's refusal for a name no command has.
std::string not_found_text(std::string_view name);

// The name of every command of every group, for the fuzzer and the tests.
std::vector<std::string_view> command_names();

// The command groups of the program; each lives beside its commands.
extern const std::span<const Command> kShellCommands;
extern const std::span<const Command> kBookCommands;
extern const std::span<const Command> kBookListCommands;
extern const std::span<const Command> kSaveCommands;
extern const std::span<const Command> kThemeCommands;
extern const std::span<const Command> kHistoryCommands;
extern const std::span<const Command> kDetailsCommands;
extern const std::span<const Command> kReadingMarkCommands;
extern const std::span<const Command> kExportCommands;
extern const std::span<const Command> kProofCommands;
extern const std::span<const Command> kSpellCommands;
extern const std::span<const Command> kWorldLinkCommands;
extern const std::span<const Command> kWorldReadCommands;
extern const std::span<const Command> kWorldConnectionCommands;
extern const std::span<const Command> kWorldHandOffCommands;

}  // namespace quirel
