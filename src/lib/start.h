// Program start: reading the command line and the setup hook that runs once
// the window "main" exists, before the event loop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/context.h"

namespace quirel {

// The first argument after the program path naming a book (".quirel") or a
// reading copy (".proof"), extension compared without ASCII case; the path
// exactly as given. Also used by the second-launch hand-over.
std::optional<LaunchRecord> launch_target(const std::vector<std::string>& args);

// The id after the first "--scene" of the whole list, when it has 1 to 128
// characters from A-Z, a-z, 0-9, "_" and "-"; none otherwise.
std::optional<std::string> scene_argument(const std::vector<std::string>& args);

// A command-line path made absolute against the working folder of the launch
// that named it; an absolute path, or one given without a folder, unchanged.
std::string absolute_from(const std::string& path, const std::string& cwd);

// The program's arguments as text: bytes that are no UTF-8 become U+FFFD.
std::vector<std::string> arguments_as_text(int argc, char** argv);

// The working folder of this process; empty when it cannot be read.
std::string current_folder();

// Copies the book lists of an older installation into `data_folder` once:
// only when it has no "recent-books.txt" entry and `former_folder` has that
// file. Every failure is ignored.
void first_run_copy(const std::string& data_folder, const std::string& former_folder);

// Whether the host's windows show pages, which ask for their first book.
enum class Pages { shown, none };

// The setup hook: settles the data folder, registers what the command line
// names for the window "main" and shows it. Never fails. Only where a page
// will ask for it is the first book opened while the page loads: a host
// without pages would hold that book's lock for its whole life.
void on_setup(Context& ctx, const std::vector<std::string>& args, const std::string& cwd, Pages pages);

}  // namespace quirel
