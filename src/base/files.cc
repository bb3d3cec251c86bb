/*
 * Turns the error numbers of the foundation file calls into Error values: zero is success, and
 * anything else goes to Error::io for the system's sentence.
 */
#include "base/files.h"

namespace quirel {

Status refuse_nul_path(std::string_view path, std::string_view bad_path_text) {
  // Message kind rather than Io: no system call has failed, so there is no code to add.
  if (has_nul(path)) return Error::message(std::string(bad_path_text));
  return {};
}

Result<int> open_regular_file(const std::string& path, int flags) {
  int fd = -1;
  // On failure the error is returned instead of `fd`, so the caller has a descriptor to close only
  // after success.
  if (int e = foundation::open_regular_file(path, flags, fd)) return Error::io(e);
  return fd;
}

Result<std::string> read_regular_file(const std::string& path, std::size_t cap, Overlong overlong) {
  auto read = foundation::read_bounded(path, cap, overlong);
  if (read.error) return Error::io(read.error);
  return std::move(read.bytes);
}

Status replace_file(const std::string& path, std::string_view bytes) {
  if (int e = foundation::replace_file_keeping_mode(path, bytes)) return Error::io(e);
  return {};
}

Status copy_bytes(const std::string& from, const std::string& to) {
  if (int e = foundation::copy_bytes(from, to)) return Error::io(e);
  return {};
}

Status make_folders(const std::string& path) {
  if (int e = foundation::make_folders(path)) return Error::io(e);
  return {};
}

}  // namespace quirel
