#include "base/files.h"

#include "machine/side_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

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

// The side file of replace_file: ".{name}.quirel-" and six letters or digits.
constexpr std::string_view kSideMark = ".quirel-";
constexpr std::size_t kSideRandom = 6;

std::string name_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_side_of(std::string_view name, std::string_view target) {
  if (name.size() != 1 + target.size() + kSideMark.size() + kSideRandom) return false;
  if (name[0] != '.' || name.substr(1, target.size()) != target) return false;
  if (name.substr(1 + target.size(), kSideMark.size()) != kSideMark) return false;
  for (char c : name.substr(name.size() - kSideRandom)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// Writes the side file whole and renames it over `path`; the file is renamed
// while still open, so its writer's hold lasts until it has its name. The
// folder is synced last: until then a power cut could undo the rename.
Status write_then_rename(int fd, const std::string& side, const std::string& path, std::string_view bytes) {
  FdCloser closer{fd};
  QUIREL_TRY(write_all(fd, bytes));
  if (::fsync(fd) != 0) return Error::io(errno);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error::io(EISDIR);
  if (::rename(side.c_str(), path.c_str()) != 0) return Error::io(errno);
  closer.fd = -1;
  ::close(fd);
  // A folder that cannot be synced changes nothing about the write's success.
  (void)platform::sync_folder(platform::folder_of(path));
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
  const std::string folder = platform::folder_of(path);
  const std::string name = name_of(path);
  // What a killed save of this file left behind goes first.
  platform::remove_stale_side_files(folder, [&](std::string_view entry) { return is_side_of(entry, name); });
  platform::HeldSide side;
  if (int e = platform::make_side_file(
          [&] { return folder + "/." + name + std::string(kSideMark) + platform::random_name_part(kSideRandom); }, 0644,
          side)) {
    return Error::io(e);
  }
  // Readable by others whatever the umask, as the files it replaces were.
  ::fchmod(side.fd(), 0644);
  int fd = ::dup(side.fd());
  if (fd < 0) return Error::io(errno);
  auto status = write_then_rename(fd, side.path(), path, bytes);
  if (!status) ::unlink(side.path().c_str());
  return status;
}

}  // namespace quirel
