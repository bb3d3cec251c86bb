/*
 * Starts programs, collects how they ended, and looks for running ones in /proc. start_program
 * uses posix_spawn and leaves the child for the caller to collect through poll_program or
 * wait_program; the detached starts hand that wait to a thread of their own. For a process running
 * as root, desktop_user finds the user behind sudo or pkexec, and start_detached_as forks, takes
 * on that user's identity and reports a failed start through a pipe.
 */
#include "programs.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "foundation/users.h"

extern char** environ;

namespace quirel::platform {

namespace {

// Folds ASCII letters only, whatever the locale; other bytes stay as they are.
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
  // readlink adds no ending NUL, so the text is taken by the returned length. It fails for
  // processes this user may not inspect and for kernel threads, which then go by their command
  // line.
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

// The real user of a process, from its status; -1 when it cannot be read.
long process_owner(const std::string& proc_entry) {
  std::ifstream in(proc_entry + "/status");
  for (std::string line; std::getline(in, line);) {
    // The line holds the real, effective, saved and file system ids in that order; strtol skips
    // the tab after "Uid:" and stops after the first.
    if (line.rfind("Uid:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return -1;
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
  // The pointers are taken once `owned` is complete, because growing the vector could move the
  // strings they point into.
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
  // Blocked and ignored signals survive an exec, so the child gets an empty mask and default
  // handling instead of inheriting this process's settings.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  if (own_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  // The program is taken as a path, with no search through PATH. posix_spawn returns its error
  // number instead of setting errno.
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) out.error = rc;
  else out.pid = pid;
  return out;
}

// Answers at once: a plain Ended means the child still runs. Once an end has been reported the
// child is reaped, so its pid must not be polled or waited for again; the system may give it to
// another process.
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
  // Someone has to wait for the child or it stays a zombie until this process ends. The pid is
  // copied, as the thread outlives `s`.
  std::thread([pid = s.pid] { wait_program(pid); }).detach();
  return 0;
}

// Compares whole file names, so "app" does not match "app-helper". Without an owner, processes of
// all users count.
bool program_running(const std::string& name, std::optional<uid_t> owner) {
  std::string wanted = folded(name);
  if (wanted.empty()) return false;
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* e = ::readdir(proc)) {
    const char* n = e->d_name;
    if (*n < '0' || *n > '9') continue;
    std::string entry = std::string("/proc/") + n;
    // A process that ended since the folder was read gives -1 here and matches no owner.
    if (owner && process_owner(entry) != static_cast<long>(*owner)) continue;
    if (folded(process_name(entry)) == wanted) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

namespace {

std::optional<long> id_from(const char* variable) {
  const char* v = std::getenv(variable);
  if (!v || !*v) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long id = std::strtol(v, &end, 10);
  // Refuses overflow, trailing text such as "1000x", and 0, so root is never taken for the desktop
  // user.
  if (errno || *end || id <= 0) return std::nullopt;
  return id;
}

}  // namespace

std::optional<DesktopUser> desktop_user() {
  // Without root the process could not change to another user, so the variables are not even
  // looked at.
  if (::geteuid() != 0) return std::nullopt;
  auto uid = id_from("SUDO_UID");
  if (!uid) uid = id_from("PKEXEC_UID");
  if (!uid) return std::nullopt;
  auto found = foundation::user_record(static_cast<uid_t>(*uid));
  if (!found) return std::nullopt;
  return DesktopUser{found->uid, found->gid, found->name, found->home.value_or("/")};
}

int start_detached_as(const DesktopUser& user, const std::string& program, const std::vector<std::string>& args) {
  if (program.find('\0') != std::string::npos) return EINVAL;
  // Everything the child needs is made before the fork: after it, only
  // calls that are safe in a copy of a threaded process may run.
  std::vector<gid_t> groups = foundation::groups_of(user.name, user.gid);
  // setgroups replaces root's supplementary groups, so the list holds at least the user's own
  // group.
  if (groups.empty()) groups.assign(1, user.gid);
  std::vector<std::string> owned = {program};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string runtime = "/run/user/" + std::to_string(user.uid);
  std::vector<std::string> env;
  auto keep = [](const char* key) { return std::getenv(key) && *std::getenv(key); };
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    // Root's own identity and the traces of sudo and pkexec are dropped. "SUDO_" and "PKEXEC_"
    // have no "=", so they take out every variable that begins with them.
    for (const char* own : {"HOME=", "USER=", "LOGNAME=", "MAIL=", "SUDO_", "PKEXEC_"}) {
      if (kv.rfind(own, 0) == 0) kv = {};
    }
    if (!kv.empty()) env.emplace_back(kv);
  }
  env.push_back("HOME=" + user.home);
  env.push_back("USER=" + user.name);
  env.push_back("LOGNAME=" + user.name);
  // For uid 1000 the fallbacks are "/run/user/1000" and "unix:path=/run/user/1000/bus"; values
  // already set are kept.
  if (!keep("XDG_RUNTIME_DIR")) env.push_back("XDG_RUNTIME_DIR=" + runtime);
  if (!keep("DBUS_SESSION_BUS_ADDRESS")) env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int report[2];
  // Close-on-exec makes the pipe tell success from failure: a successful execve closes the write
  // end and the parent reads end of file, while a failed step sends its errno.
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return e;
  }
  if (pid == 0) {
    ::close(report[0]);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3 && null >= 0; ++fd) ::dup2(null, fd);
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // none of ours reaches the app
    int failed = 0;
    // The user id goes last: after setuid the process has no right left to change its groups. If
    // one of the three fails, the program is not run at all.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(user.gid) != 0 ||
        ::setuid(user.uid) != 0) {
      failed = errno;
    } else {
      // Done after the change of user, so the home folder is entered with that user's rights.
      if (::chdir(user.home.c_str()) != 0 && ::chdir("/") != 0) {
        // Any folder will do for a program that opens its own files by path.
      }
      ::execve(program.c_str(), argv.data(), envp.data());
      failed = errno;
    }
    (void)!::write(report[1], &failed, sizeof failed);
    ::_exit(127);
  }
  ::close(report[1]);
  // The parent's own write end had to be closed first, or the read below would never see end of
  // file after a successful start.
  int failed = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &failed, sizeof failed);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof failed) && failed != 0) {
    // The child is on its way out with 127, so this wait is short and just reaps it.
    wait_program(pid);
    return failed;
  }
  std::thread([pid] { wait_program(pid); }).detach();
  return 0;
}

}  // namespace quirel::platform
