/*
 * Runs the headless program once from start to end. The requests are written to a file that
 * becomes its standard input, its standard output goes to a second file, and that file is parsed
 * line by line after the program has exited.
 */
#include "support/headless.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/harness.h"

extern char** environ;

namespace quirel::testing {

ChildEnvironment::ChildEnvironment(const std::map<std::string, std::string>& overrides) {
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (!overrides.count(v.substr(0, v.find('=')))) vars_.push_back(v);
  }
  for (const auto& [k, v] : overrides) vars_.push_back(k + "=" + v);
  // Pointers are taken only once vars_ is complete, because a growing vector moves its strings and
  // would leave earlier pointers dangling.
  for (auto& v : vars_) pointers_.push_back(v.data());
  pointers_.push_back(nullptr);
}

Json HeadlessRun::answer(int id) const {
  for (const auto& line : lines) {
    if (line.contains("id") && line["id"] == id) return line;
  }
  return nullptr;
}

HeadlessRun run_headless(const std::vector<std::string>& requests, const std::map<std::string, std::string>& env,
                         const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& program_copy) {
  TempDir dir;
  std::string in = dir.file("in.jsonl"), out = dir.file("out.jsonl");
  {
    std::ofstream f(in);
    for (const auto& r : requests) f << r << "\n";
  }
  ChildEnvironment environment(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  // A file takes any amount of output, so the program cannot block on a full pipe while this
  // process sits in waitpid.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The folder changes after both files are opened, so their paths do not depend on `cwd`.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::string program = program_copy.empty() ? std::string(QUIREL_HEADLESS) : program_copy;
  std::vector<std::string> words = args;
  std::vector<char*> argv = {program.data()};
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  HeadlessRun run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.envp()) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal has no exit code and gives -1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream f(out);
  std::string line;
  while (std::getline(f, line)) {
    auto parsed = parse_json(line);
    run.lines.push_back(parsed ? *parsed : Json("unparsed: " + line));
  }
  return run;
}

}  // namespace quirel::testing
