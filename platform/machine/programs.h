// Starting other programs and asking about running ones. A program is always
// started from an argument list, never a shell string, with standard input,
// output and error on /dev/null, none of our descriptors, and our environment.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quirel::platform {

struct Started {
  pid_t pid = -1;
  int error = 0;  // errno when it could not be started
};

// Starts `program` (an absolute path) with `args` after the program name.
// `own_session` puts it in a session of its own, so it outlives our group.
Started start_program(const std::string& program, const std::vector<std::string>& args, bool own_session = false);

struct Ended {
  bool ended = false;
  int code = 0;   // the exit code; 128 + the signal for one killed by a signal
  int error = 0;  // errno when asking failed
};

// Asks without waiting whether a started program has ended.
Ended poll_program(pid_t pid);
// Waits until it ends.
Ended wait_program(pid_t pid);

// Starts a program nobody waits for; a thread of its own reaps it, so no
// zombie stays. Answers 0 or the errno of the failed start.
int start_detached(const std::string& program, const std::vector<std::string>& args);

// Whether a process runs a program whose file name is `name`, ASCII letters
// compared without case: any user's process, or only those of `owner`.
bool program_running(const std::string& name, std::optional<uid_t> owner = std::nullopt);

// The person a program started by root through sudo or pkexec acts for:
// SUDO_UID (with SUDO_GID) or PKEXEC_UID naming a user other than root.
// Nothing when not root or when no such person is known.
struct DesktopUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name, home;
};
std::optional<DesktopUser> desktop_user();

// start_detached, the program running as `user`: their groups, their home as
// its folder and HOME, and their session's runtime folder and bus unless
// ours already name them.
int start_detached_as(const DesktopUser& user, const std::string& program, const std::vector<std::string>& args);

}  // namespace quirel::platform
