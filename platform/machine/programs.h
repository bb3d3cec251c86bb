// Starting other programs and asking about running ones. A program is always
// started from an argument list, never a shell string, with standard input,
// output and error on /dev/null, none of our descriptors, and our environment.
#pragma once

#include <sys/types.h>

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

// Whether a process of this user or any other runs a program whose file name
// is `name`, ASCII letters compared without case.
bool program_running(const std::string& name);

}  // namespace quirel::platform
