#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace quirel {

namespace {

// Closes the descriptor when the scope ends, keeping errno as it was.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd < 0) return;
    int saved = errno;
    ::close(fd);
    errno = saved;
  }
};

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes the rename itself survive a power cut; a folder that cannot be
// opened or flushed changes nothing about the write's own success.
void flush_folder(const std::string& path) {
  int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes the side file whole and renames it over `path`.
Status write_then_rename(int fd, const std::string& side, const std::string& path, std::string_view bytes) {
  FdCloser closer{fd};
  QUIREL_TRY(write_all(fd, bytes));
  if (::fsync(fd) != 0) return Error::io(errno);
  closer.fd = -1;
  if (::close(fd) != 0) return Error::io(errno);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error::io(EISDIR);
  if (::rename(side.c_str(), path.c_str()) != 0) return Error::io(errno);
  flush_folder(path);
  return {};
}

}  // namespace

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

Status refuse_nul_path(std::string_view path, std::string_view bad_path_text) {
  if (has_nul(path)) return Error::message(std::string(bad_path_text));
  return {};
}

Result<int> open_regular_file(const std::string& path, int flags) {
  if (has_nul(path)) return Error::io(EINVAL);
  if (flags == 0) flags = O_RDONLY;
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Error::io(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return Error::io(code);
  }
  return fd;
}

Result<std::string> read_regular_file(const std::string& path, std::size_t cap, Overlong overlong) {
  QUIREL_ASSIGN(int fd, open_regular_file(path));
  FdCloser closer{fd};
  // One byte past the cap is asked for, so a file that grew since it was
  // looked at is still seen to be too long.
  std::string out;
  std::size_t want = cap == SIZE_MAX ? cap : cap + 1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size >= 0) {
    out.reserve(std::min<std::size_t>(want, static_cast<std::size_t>(st.st_size) + 1));
  }
  char buffer[65536];
  while (out.size() < want) {
    std::size_t ask = std::min(sizeof buffer, want - out.size());
    ssize_t n = ::read(fd, buffer, ask);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io(errno);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  if (out.size() > cap) {
    if (overlong == Overlong::refuse) return Error::io(EFBIG);
    out.resize(cap);
  }
  return out;
}

Status replace_file(const std::string& path, std::string_view bytes, const std::string& side) {
  if (has_nul(path) || has_nul(side)) return Error::io(EINVAL);
  // A stale side file of an earlier, killed write is taken over; a pipe or a
  // link in its place is never opened.
  int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return Error::io(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::io(EINVAL);
  }
  auto status = write_then_rename(fd, side, path, bytes);
  if (!status) ::unlink(side.c_str());
  return status;
}

Status replace_file(const std::string& path, std::string_view bytes) {
  if (has_nul(path)) return Error::io(EINVAL);
  std::string folder = folder_of(path);
  auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = folder + "/." + name + ".XXXXXX";
  std::vector<char> side_name(pattern.begin(), pattern.end());
  side_name.push_back('\0');
  int fd = ::mkostemp(side_name.data(), O_CLOEXEC);
  if (fd < 0) return Error::io(errno);
  std::string side(side_name.data());
  ::fchmod(fd, 0644);
  auto status = write_then_rename(fd, side, path, bytes);
  if (!status) ::unlink(side.c_str());
  return status;
}

}  // namespace quirel
