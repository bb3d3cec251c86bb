#include "book_lock.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quirel::platform {

std::string canonical_path(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  return path;
}

unsigned long long fnv1a64(const std::string& bytes) {
  unsigned long long h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string book_lock_name(const std::string& book_path) {
  std::string canon = canonical_path(book_path);
  std::string lower;
  if (g_utf8_validate(canon.data(), static_cast<gssize>(canon.size()), nullptr)) {
    gchar* down = g_utf8_strdown(canon.data(), static_cast<gssize>(canon.size()));
    lower = down;
    g_free(down);
  } else {
    lower = g_ascii_strdown(canon.data(), static_cast<gssize>(canon.size()));
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", fnv1a64(lower));
  return std::string("QuirelBook-") + hex;
}

namespace {

std::string lock_folder() {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (run && *run) return run;
  return g_get_tmp_dir();
}

}  // namespace

std::optional<BookLock> BookLock::acquire(const std::string& book_path) {
  std::string name = book_lock_name(book_path);
  std::string file = lock_folder() + "/" + name + ".lock";
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return BookLock(fd, std::move(name));
}

BookLock::BookLock(BookLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

BookLock& BookLock::operator=(BookLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

BookLock::~BookLock() {
  // Closing the descriptor releases the flock; the file itself stays so that
  // a racing opener never locks a file that is being unlinked.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace quirel::platform
