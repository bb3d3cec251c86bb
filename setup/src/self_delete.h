// The remover deleting its own program file once the process has ended.
#pragma once

#include <optional>
#include <string>

namespace quirel::setup {

// The running program's own file path, or the system's error text.
struct OwnPath {
  std::optional<std::string> path;
  std::string error;
};
OwnPath own_program();

// The folder a path lies in; nothing for a path without one.
std::optional<std::string> parent_folder(const std::string& path);

// Starts, and does not wait for, a shell loop that deletes `program` once
// it can (up to 40 tries a second apart), then the record `setup.json`
// beside it, and the folder when empty.
// The paths travel as arguments, never as command text.
void delete_self(const std::string& program);

}  // namespace quirel::setup
