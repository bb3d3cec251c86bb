// Removing an installed app through its own uninstaller, with or without the
// window, and the three removals the command line starts without one.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "local_record.h"
#include "progress.h"
#include "self_delete.h"

namespace quirel::setup {

// The error answer of an install or a removal.
struct SetupTrouble {
  std::string kind;  // "failed" or "running"
  std::string app;
  std::string said;
};

struct LocalFound {
  Local record;
  std::string folder;
  // This remover as its install names it, found before anything is deleted:
  // once the app's Uninstall entry has gone, nothing names it any more, and
  // the path it was started by may be a link in some other folder.
  std::string program;
};
// Reads `setup.json` beside the running program, or answers the refusal.
std::variant<LocalFound, std::string> read_local();

// The running program's own path as an Uninstall entry's remover value
// spells it when one names this very file (the same device and inode), so
// a remover installed through a linked folder, or started through a link
// made elsewhere, knows itself; else as the system gives it.
OwnPath own_program_as_listed();

// Whether an Uninstall entry names `program` (the running one, as listed)
// as its remover.
bool is_registered_remover(const std::string& program);

// Every file under the app folder but the remover, its record and the
// uninstaller; links are listed, never followed.
std::vector<AppFile> app_files(const std::string& folder, const std::string& program);

// Runs the app's uninstaller silently and tidies up after it. `window` is
// null without a window; `program` is the remover as `read_local` found it.
std::optional<SetupTrouble> remove_app(Window* window, const Local& record, const std::string& folder,
                                       const std::string& program);

// The removals of the command line; each answers the exit code.
int remove_quietly();
int forward_to_uninstaller(const std::vector<std::string>& args, std::size_t marker);
int remove_without_record();

}  // namespace quirel::setup
