// Runs the real quirel-headless program on request lines and reads its output.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/json_text.h"

namespace quirel::testing {

// This process's environment with `overrides` put in place, in the form
// posix_spawn takes.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(const std::map<std::string, std::string>& overrides);
  char** envp() { return pointers_.data(); }

 private:
  std::vector<std::string> vars_;
  std::vector<char*> pointers_;
};

struct HeadlessRun {
  int exit_code = -1;
  std::vector<Json> lines;
  // The line that answers request `id`, or null.
  Json answer(int id) const;
};

// `env` is added to the program's environment (XDG folders, say); `args`
// follow the program path on its command line; `cwd` is its working folder;
// `program` runs a copy of quirel-headless kept elsewhere.
HeadlessRun run_headless(const std::vector<std::string>& requests, const std::map<std::string, std::string>& env = {},
                         const std::vector<std::string>& args = {}, const std::string& cwd = {},
                         const std::string& program = {});

}  // namespace quirel::testing
