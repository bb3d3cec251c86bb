#include "programs.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <thread>

extern char** environ;

namespace quirel::platform {

namespace {

std::string folded(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

Ended from_status(int status) {
  Ended out;
  out.ended = true;
  if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) out.code = 128 + WTERMSIG(status);
  return out;
}

// The file name a process runs: its executable link's last component (less
// the kernel's " (deleted)"), else the first word of its command line.
std::string process_name(const std::string& proc_entry) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink((proc_entry + "/exe").c_str(), buf, sizeof buf - 1);
  std::string path;
  if (n > 0) {
    path.assign(buf, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
      path.resize(path.size() - deleted.size());
    }
  } else {
    std::ifstream in(proc_entry + "/cmdline", std::ios::binary);
    std::getline(in, path, '\0');
  }
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Started start_program(const std::string& program, const std::vector<std::string>& args, bool own_session) {
  Started out;
  // The command line ends each argument at its first NUL, so the program
  // would be handed other text than was asked for: nothing is started.
  auto cut = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  if (cut(program) || std::any_of(args.begin(), args.end(), cut)) {
    out.error = EINVAL;
    return out;
  }
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program);
  for (const auto& a : args) owned.push_back(a);
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd = 0; fd < 3; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  if (own_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) out.error = rc;
  else out.pid = pid;
  return out;
}

Ended poll_program(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Ended{false, 0, errno};
  if (r == 0) return Ended{};
  return from_status(status);
}

Ended wait_program(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Ended{false, 0, errno};
  return from_status(status);
}

int start_detached(const std::string& program, const std::vector<std::string>& args) {
  Started s = start_program(program, args, true);
  if (s.error) return s.error;
  std::thread([pid = s.pid] { wait_program(pid); }).detach();
  return 0;
}

bool program_running(const std::string& name) {
  std::string wanted = folded(name);
  if (wanted.empty()) return false;
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* e = ::readdir(proc)) {
    const char* n = e->d_name;
    if (*n < '0' || *n > '9') continue;
    if (folded(process_name(std::string("/proc/") + n)) == wanted) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace quirel::platform
