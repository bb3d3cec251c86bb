// What every command can reach: the configuration, the shared states and the
// platform services. Owned by the application; outlives every task.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/folders.h"
#include "commands/book_queue.h"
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

// Where a command's work runs.
enum class Runs : std::uint8_t {
  main,      // at once, on the main thread: nothing in it waits on a file
  task,      // on the task pool, beside every other task
  book,      // in the window's book queue (book_queue.h), after every call
             // the window sent before it
  book_at_once,  // the same; but while the queue is empty, at once on the
                 // main thread, unless another program holds the book: the
                 // window's thread never waits on it, and a call that meets
                 // such a lock is rolled back and queued
};

// One row of the command table: where the work runs and who does it.
struct Command {
  std::string_view name;
  Handler run;
  Runs runs;
};

struct Context {
  AppConfig config;
  Open open;
  BookQueues queues;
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
