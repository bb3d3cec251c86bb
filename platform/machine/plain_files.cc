#include "plain_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace quirel::platform {

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

ReadFile read_regular_file(const std::string& path, std::size_t cap) {
  ReadFile out;
  if (path.find('\0') != std::string::npos) {
    out.error = EINVAL;
    return out;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  struct stat st{};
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

int write_file_replacing(const std::string& path, std::string_view bytes, mode_t mode) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  std::random_device rd;
  std::string side = path + ".writing-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
  int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return errno;
  int error = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    at += static_cast<std::size_t>(n);
  }
  // The mode given at creation is narrowed by the umask; programs must run.
  if (!error && ::fchmod(fd, mode) != 0) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(side.c_str(), path.c_str()) != 0) error = errno;
  if (error) ::unlink(side.c_str());
  return error;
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
    if (so_far.empty()) continue;
    if (::mkdir(so_far.c_str(), 0755) != 0 && errno != EEXIST) return errno;
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace quirel::platform
