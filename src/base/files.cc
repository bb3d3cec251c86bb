#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quirel {

Status refuse_nul_path(std::string_view path, std::string_view bad_path_text) {
  if (has_nul(path)) return Error::message(std::string(bad_path_text));
  return {};
}

Result<int> open_regular_file(const std::string& path, int flags) {
  int fd = -1;
  if (int e = foundation::open_regular_file(path, flags, fd)) return Error::io(e);
  return fd;
}

Result<std::string> read_regular_file(const std::string& path, std::size_t cap, Overlong overlong) {
  auto read = foundation::read_bounded(path, cap, overlong);
  if (read.error) return Error::io(read.error);
  return std::move(read.bytes);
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
  int error = foundation::finish_side_file(fd, side, path, bytes);
  ::close(fd);
  if (error) {
    ::unlink(side.c_str());
    return Error::io(error);
  }
  return {};
}

Status replace_file(const std::string& path, std::string_view bytes) {
  if (int e = foundation::replace_file(path, bytes, 0644)) return Error::io(e);
  return {};
}

}  // namespace quirel
