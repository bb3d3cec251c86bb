// What every command can reach: the configuration, the shared states and the
// platform services. Owned by the application; outlives every task.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/folders.h"
#include "commands/call.h"
#include "commands/config.h"
#include "commands/state.h"
#include "spelling/checker.h"
#include "opener.h"
#include "task_pool.h"
#include "window_shell.h"

namespace quirel {

struct Context;

using Handler = void (*)(Context&, Call&);

// One row of the command table: where the work runs and who does it.
struct Command {
  std::string_view name;
  Handler run;
  bool task;  // true: on the task pool; false: on the main thread
};

struct Context {
  AppConfig config;
  Open open;
  Reading reading;
  LastExport last_export;
  Folders folders;
  platform::WindowShell* shell = nullptr;
  platform::TaskPool* pool = nullptr;
  platform::Opener* opener = nullptr;
  spelling::SharedChecker spelling;
  // Commands a test build adds beside the product's own.
  std::span<const Command> extra_commands;
};

}  // namespace quirel
