/*
 * Keeps a headless program running behind two pipes, one for requests and one for output lines.
 * The constructor starts it, send and next_line exchange single lines, call pairs a request with
 * its answer, and finish or kill reaps the process.
 */
#include "support/headless_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "support/headless.h"

namespace quirel::testing {

HeadlessChild::HeadlessChild(const std::map<std::string, std::string>& env, const std::vector<std::string>& launcher) {
  ChildEnvironment environment(env);

  int to_child[2], from_child[2];
  // Close-on-exec keeps the child from inheriting the pipe ends themselves; only the copies made
  // by dup2 stay open. Otherwise it would hold the write end of its own input and never see it
  // end.
  if (::pipe2(to_child, O_CLOEXEC) != 0) return;
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  std::vector<std::string> words = launcher;
  words.push_back(QUIREL_HEADLESS);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so a launcher has to be given as a path.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.envp());
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (rc != 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    return;
  }
  // The fields are set only after a successful start; otherwise they stay -1, and send and
  // next_line return at once.
  pid_ = pid;
  in_ = to_child[1];
  out_ = from_child[0];
  ::signal(SIGPIPE, SIG_IGN);
}

HeadlessChild::~HeadlessChild() {
  if (pid_ > 0) kill();
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
}

bool HeadlessChild::send(const Json& request) {
  if (in_ < 0) return false;
  std::string line = request.dump() + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    // A write may take only part of the line, hence the loop. SIGPIPE is ignored since the
    // constructor, so an ended program shows up as -1 here.
    ssize_t n = ::write(in_, line.data() + done, line.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<Json> HeadlessChild::next_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto lf = buffer_.find('\n');
    if (lf != std::string::npos) {
      std::string line = buffer_.substr(0, lf);
      buffer_.erase(0, lf + 1);
      auto parsed = parse_json(line);
      return parsed ? *parsed : Json("unparsed: " + line);
    }
    if (out_ < 0) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline check above decides
    // whether to stop.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<Json> HeadlessChild::call(int id, const std::string& command, const Json& args,
                                        const std::string& window) {
  if (!send({{"id", id}, {"window", window}, {"command", command}, {"args", args}})) return std::nullopt;
  for (;;) {
    auto line = next_line();
    if (!line) return std::nullopt;
    // Lines that do not carry this id are dropped, and each wait gets a fresh timeout.
    if (line->is_object() && line->contains("id") && (*line)["id"] == id) return line;
  }
}

int HeadlessChild::finish() {
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
  if (pid_ <= 0) return -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Clearing pid_ keeps the destructor from signalling a process that is already reaped.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void HeadlessChild::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace quirel::testing
