#include "foundation/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "foundation/side_files.h"

namespace quirel::foundation {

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

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// The side file of replace_file: ".{name}.quirel-" and six letters or digits.
constexpr std::string_view kSideMark = ".quirel-";
constexpr std::size_t kSideRandom = 6;
// What the setup program named its side files before it wrote through
// replace_file: "{name}.writing-{pid}-{number}". Still removed when stale.
constexpr std::string_view kEarlierSideMark = ".writing-";

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_earlier_side_of(std::string_view name, std::string_view target) {
  if (!name.starts_with(target) || !name.substr(target.size()).starts_with(kEarlierSideMark)) return false;
  std::string_view rest = name.substr(target.size() + kEarlierSideMark.size());
  auto dash = rest.find('-');
  return dash != std::string_view::npos && all_digits(rest.substr(0, dash)) && all_digits(rest.substr(dash + 1));
}

bool is_side_of(std::string_view name, std::string_view target) {
  if (is_earlier_side_of(name, target)) return true;
  if (name.size() != 1 + target.size() + kSideMark.size() + kSideRandom) return false;
  if (name[0] != '.' || name.substr(1, target.size()) != target) return false;
  if (name.substr(1 + target.size(), kSideMark.size()) != kSideMark) return false;
  for (char c : name.substr(name.size() - kSideRandom)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

std::string name_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

int open_regular_file(const std::string& path, int flags, int& fd) {
  fd = -1;
  if (has_nul(path)) return EINVAL;
  if (flags == 0) flags = O_RDONLY;
  int opened = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (opened < 0) return errno;
  struct stat st {};
  if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
    int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(opened);
    return code;
  }
  fd = opened;
  return 0;
}

ReadFile read_bounded(const std::string& path, std::size_t cap, Overlong overlong) {
  ReadFile out;
  int fd = -1;
  if ((out.error = open_regular_file(path, 0, fd))) return out;
  FdCloser closer{fd};
  // One byte past the cap is asked for, so a file that grew since it was
  // looked at is still seen to be too long.
  std::size_t want = cap == SIZE_MAX ? cap : cap + 1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size >= 0) {
    out.bytes.reserve(std::min<std::size_t>(want, static_cast<std::size_t>(st.st_size) + 1));
  }
  char buffer[65536];
  while (out.bytes.size() < want) {
    std::size_t ask = std::min(sizeof buffer, want - out.bytes.size());
    ssize_t n = ::read(fd, buffer, ask);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = errno;
      out.bytes.clear();
      return out;
    }
    if (n == 0) break;
    out.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (out.bytes.size() > cap) {
    if (overlong == Overlong::refuse) {
      out.error = EFBIG;
      out.bytes.clear();
    } else {
      out.bytes.resize(cap);
    }
  }
  return out;
}

namespace {

// Writes `bytes` whole to the open side file `fd`, flushes them to the disk
// and renames `side` over `path`, so a reader sees the old file or the new
// one, never a part; a folder at `path` is refused. Answers 0 or an errno.
int finish_side_file(int fd, const std::string& side, const std::string& path, std::string_view bytes) {
  if (int e = write_all(fd, bytes)) return e;
  if (::fsync(fd) != 0) return errno;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  if (::rename(side.c_str(), path.c_str()) != 0) return errno;
  // A folder that cannot be synced changes nothing about the write's success;
  // until it is, a power cut could undo the rename.
  (void)sync_folder(folder_of(path));
  return 0;
}

// When the umask cannot be read, the narrowest is assumed.
mode_t process_umask() { return read_umask().value_or(077); }

// `forced` is the mode the file takes whatever was there; without it the file
// takes kept_or_new_mode. The side file is made private and given that mode
// only once made, so it is never more readable than the file it becomes.
int replace_through_side(const std::string& path, std::string_view bytes, std::optional<mode_t> forced) {
  if (has_nul(path)) return EINVAL;
  const std::string folder = folder_of(path);
  const std::string name = name_of(path);
  // What a killed save of this file left behind goes first.
  remove_stale_side_files(folder, [&](std::string_view entry) { return is_side_of(entry, name); });
  const mode_t mode = forced ? *forced : kept_or_new_mode(path);
  HeldSide side;
  if (int e =
          make_side_file([&] { return folder + "/." + name + std::string(kSideMark) + random_name_part(kSideRandom); },
                         kSideFileMode, side)) {
    return e;
  }
  int error = ::fchmod(side.fd(), mode) != 0 ? errno : 0;
  // Renamed while still held, so no cleanup takes the finished file first.
  if (!error) error = finish_side_file(side.fd(), side.path(), path, bytes);
  if (error) ::unlink(side.path().c_str());
  return error;
}

}  // namespace

std::optional<mode_t> read_umask() {
  ReadFile status = read_bounded("/proc/self/status", 1 << 16, Overlong::truncate);
  std::string_view text = status.bytes;
  constexpr std::string_view kField = "\nUmask:";
  auto at = text.find(kField);
  if (at == std::string_view::npos) return std::nullopt;
  mode_t mask = 0;
  bool any = false;
  for (std::size_t i = at + kField.size(); i < text.size() && text[i] != '\n'; ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '7') return std::nullopt;
    mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(c - '0'));
    any = true;
  }
  if (!any) return std::nullopt;
  return static_cast<mode_t>(mask & 0777);
}

mode_t new_file_mode() { return 0666 & ~process_umask(); }

mode_t kept_or_new_mode(const std::string& path) {
  struct stat old {};
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) return old.st_mode & 0777;
  return new_file_mode();
}

int replace_file(const std::string& path, std::string_view bytes, mode_t mode) {
  return replace_through_side(path, bytes, mode);
}

int replace_file_keeping_mode(const std::string& path, std::string_view bytes) {
  return replace_through_side(path, bytes, std::nullopt);
}

int copy_bytes(const std::string& from, const std::string& to) {
  int in = -1;
  if (int e = open_regular_file(from, 0, in)) return e;
  FdCloser in_closer{in};
  int out = -1;
  if (int e = open_regular_file(to, O_WRONLY | O_TRUNC | O_NOFOLLOW, out)) return e;
  FdCloser out_closer{out};
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    if (int e = write_all(out, std::string_view(buffer, static_cast<std::size_t>(n)))) return e;
  }
  return ::close(std::exchange(out_closer.fd, -1)) == 0 ? 0 : errno;
}

int make_folders(const std::string& path) {
  if (path.empty()) return ENOENT;
  if (has_nul(path)) return EINVAL;
  std::string so_far;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t next = path.find('/', at);
    if (next == std::string::npos) next = path.size();
    so_far = path.substr(0, next);
    at = next + 1;
    if (so_far.empty()) continue;
    if (::mkdir(so_far.c_str(), 0755) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // The new name is made durable before anything is written under it: else
    // a power cut could take the folder, and every answered file in it, away.
    // As with a rename, a folder that cannot be synced fails nothing.
    (void)sync_folder(folder_of(so_far));
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace quirel::foundation
