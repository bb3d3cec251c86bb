/*
 * Reads regular files up to a cap and replaces files by way of a side file. A write first clears
 * side files left for the same target, then fills a new one, sets its mode, syncs it and renames
 * it over the target. The order matters: the name must not point at the new file before its bytes
 * are complete. Failures come back as errno values.
 */
#include "plain_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "side_files.h"

namespace quirel::platform {

constexpr std::string_view kWriting = ".writing-";

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

ReadFile read_regular_file(const std::string& path, std::size_t cap) {
  ReadFile out;
  // The system call would stop at the NUL and open a shorter path than the one asked for.
  if (path.find('\0') != std::string::npos) {
    out.error = EINVAL;
    return out;
  }
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the type check
  // could refuse it.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  struct stat st{};
  // The open descriptor is examined, not the path, so the file checked is the file read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    out.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return out;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = errno;
      break;
    }
    if (n == 0) break;
    // Checked before appending: a file of exactly `cap` bytes passes, and one byte more gives
    // EFBIG.
    if (out.bytes.size() + static_cast<std::size_t>(n) > cap) {
      out.error = EFBIG;
      break;
    }
    out.bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (out.error) out.bytes.clear();
  return out;
}

namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "{name}.writing-{pid}-{number}", as write_file_replacing names its side file.
bool is_side_of(std::string_view name, std::string_view target) {
  // For the target "app", "app.writing-120-7" matches, while "app.writing-120-" and
  // "app.writing-1-2-3" do not, as both parts must be digits alone.
  if (!name.starts_with(target) || !name.substr(target.size()).starts_with(kWriting)) return false;
  std::string_view rest = name.substr(target.size() + kWriting.size());
  auto dash = rest.find('-');
  return dash != std::string_view::npos && all_digits(rest.substr(0, dash)) && all_digits(rest.substr(dash + 1));
}

}  // namespace

int write_file_replacing(const std::string& path, std::string_view bytes, mode_t mode) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  const std::string folder = folder_of(path);
  // With no slash in the path, npos + 1 wraps to 0 and the whole path is the name.
  const std::string target = path.substr(path.rfind('/') + 1);
  remove_stale_side_files(folder, [&](std::string_view name) { return is_side_of(name, target); });
  std::random_device rd;
  HeldSide side;
  int error = make_side_file(
      [&] { return path + std::string(kWriting) + std::to_string(::getpid()) + "-" + std::to_string(rd()); }, mode,
      side);
  if (error) return error;
  const int fd = side.fd();
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    // A write may take fewer bytes than offered, so the next one goes on from here.
    at += static_cast<std::size_t>(n);
  }
  // The mode given at creation is narrowed by the umask; programs must run.
  if (!error && ::fchmod(fd, mode) != 0) error = errno;
  // Synced before the rename, or a crash could leave the target's name on a file whose bytes never
  // reached the disk.
  if (!error && ::fsync(fd) != 0) error = errno;
  // Renamed while still held, so no cleanup takes the finished file first.
  if (!error && ::rename(side.path().c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(side.path().c_str());
    return error;
  }
  side.close();
  // A folder that cannot be synced (a file system without the call) leaves
  // the file in place all the same.
  (void)sync_folder(folder);
  return 0;
}

int make_folders(const std::string& path) {
  if (path.empty()) return ENOENT;
  if (path.find('\0') != std::string::npos) return EINVAL;
  std::string so_far;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t next = path.find('/', at);
    if (next == std::string::npos) next = path.size();
    so_far = path.substr(0, next);
    at = next + 1;
    // A leading slash gives an empty first part; "/opt/a" then tries "/opt" and "/opt/a".
    if (so_far.empty()) continue;
    if (::mkdir(so_far.c_str(), 0755) != 0 && errno != EEXIST) return errno;
  }
  // EEXIST is also what mkdir says of a plain file, so the last component is checked to be a
  // folder.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace quirel::platform
