#include "self_delete.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "foundation/files.h"
#include "machine/programs.h"

namespace quirel::setup {

namespace {

// $1 is the program file, $2 its folder, $3 the record beside it. `rmdir`
// removes only an empty one.
constexpr const char* kLoop =
    "i=0; while [ \"$i\" -lt 40 ]; do "
    "if [ -e \"$1\" ] || [ -L \"$1\" ]; then rm -f -- \"$1\" 2>/dev/null; sleep 1; "
    "else rm -f -- \"$3\" 2>/dev/null; rmdir -- \"$2\" 2>/dev/null; exit 0; fi; i=$((i+1)); done";

}  // namespace

OwnPath own_program() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {std::nullopt, foundation::os_error_text(n < 0 ? errno : ENOENT)};
  std::string path(buf, static_cast<std::size_t>(n));
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  return {path, ""};
}

std::optional<std::string> parent_folder(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  if (slash == 0) return path.size() > 1 ? std::optional<std::string>("/") : std::nullopt;
  return path.substr(0, slash);
}

void delete_self(const std::string& program) {
  auto folder = parent_folder(program);
  if (!folder) return;
  // The record goes with the program, in the loop: a remover stopped before
  // it started the loop still has the record, and so knows when run again
  // what it was removing.
  platform::start_program("/bin/sh", {"-c", kLoop, "sh", program, *folder, *folder + "/setup.json"}, true);
}

}  // namespace quirel::setup
