#include "book_lock.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/utf8.h"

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

namespace {

// The path as text: each maximal ill-formed part of its bytes becomes one
// U+FFFD, the way a path that cannot be represented is read everywhere else
// the name is made.
std::vector<gunichar> decode_lossy(std::string_view bytes) {
  std::vector<gunichar> out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    foundation::CodePoint p = foundation::decode_utf8_lossy(bytes, i);
    out.push_back(p.c);
    i += p.bytes;
  }
  return out;
}

bool is_letter(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

// Full Unicode lower-casing, the same whatever the process locale: the GTK
// program runs under the writer's locale, and a Turkish one would otherwise
// turn "I" into a dotless "ı" and name the lock of a book differently from
// every other holder of it.
std::string lower_case(const std::vector<gunichar>& text) {
  std::string out;
  out.reserve(text.size());
  char buf[6];
  auto put = [&](gunichar c) { out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf))); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    gunichar c = text[i];
    if (c < 0x80) {
      out.push_back(g_ascii_tolower(static_cast<gchar>(c)));
    } else if (c == 0x130) {
      // The one letter whose full lower case is two characters.
      put('i');
      put(0x307);
    } else if (c == 0x3A3) {
      // Capital sigma ends a word as the final form.
      put(i + 1 < text.size() && is_letter(text[i + 1]) ? 0x3C3 : 0x3C2);
    } else {
      put(g_unichar_tolower(c));
    }
  }
  return out;
}

}  // namespace

std::string book_lock_name(const std::string& book_path) {
  std::string lower = lower_case(decode_lossy(canonical_path(book_path)));
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", fnv1a64(lower));
  return std::string("QuirelBook-") + hex;
}

namespace {

// A folder only this user may write in, so that no other user can make or
// hold a lock file under a name anyone can compute and keep the writer out of
// a book.
bool private_folder(const std::string& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The user's runtime folder, or else a folder of the user's own in the cache
// folder: never the shared temporary folder.
std::optional<std::string> lock_folder() {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (run && *run && private_folder(run)) return std::string(run);
  std::string folder = std::string(g_get_user_cache_dir()) + "/quirel-locks";
  g_mkdir_with_parents(folder.c_str(), 0700);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;
  return folder;
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Takes an exclusive flock on the lock file `path`, made when missing; -1
// when another holder has it. The file taken is checked to be the one still
// at the path, so one removed by its last holder meanwhile is never held.
int take_lock_file(const std::string& path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return -1;
    }
    struct stat held {};
    struct stat now {};
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &now) == 0 && same_inode(held, now)) return fd;
    ::close(fd);
  }
  return -1;
}

// The lock file of one book file, named by its device and inode: every name
// of the file (a hard link, another spelling of its path) meets the same one.
std::string file_lock_path(const std::string& folder, const struct stat& st) {
  char name[64];
  std::snprintf(name, sizeof name, "QuirelFile-%llx-%llx.lock", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return folder + "/" + name;
}

}  // namespace

std::optional<BookLock> BookLock::acquire(const std::string& book_path) {
  std::string name = book_lock_name(book_path);
  auto folder = lock_folder();
  if (!folder) return std::nullopt;
  int fd = take_lock_file(*folder + "/" + name + ".lock");
  if (fd < 0) return std::nullopt;
  BookLock lock(fd, std::move(*folder), std::move(name));
  if (!lock.hold_file(book_path)) return std::nullopt;
  return std::optional<BookLock>(std::move(lock));
}

bool BookLock::holds_file(const std::string& book_path) const {
  struct stat held {};
  struct stat now {};
  if (::stat(book_path.c_str(), &now) != 0) return book_fd_ < 0;
  if (book_fd_ < 0) return !S_ISREG(now.st_mode);
  return ::fstat(book_fd_, &held) == 0 && same_inode(held, now);
}

bool BookLock::hold_file(const std::string& book_path) {
  if (book_fd_ >= 0 && holds_file(book_path)) return true;
  // The book file itself, when it is there: a regular file only, opened
  // without waiting, so nothing else in the book's place can hold things up.
  // It is only kept open, never locked, so that its inode cannot pass to
  // another file while the lock named by it is held.
  int book = ::open(book_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st {};
  if (book >= 0 && (::fstat(book, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(book);
    book = -1;
  }
  int file_lock = -1;
  std::string file_lock_name;
  if (book >= 0) {
    file_lock_name = file_lock_path(folder_, st);
    file_lock = take_lock_file(file_lock_name);
    if (file_lock < 0) {
      ::close(book);
      return false;
    }
  }
  // The file held before is let go only now that its successor is held.
  release_file();
  book_fd_ = book;
  file_lock_fd_ = file_lock;
  file_lock_name_ = std::move(file_lock_name);
  return true;
}

void BookLock::release_file() {
  // Removed while still held: an opener that got the file meanwhile finds it
  // gone once it has it locked, and makes a new one.
  if (file_lock_fd_ >= 0) {
    ::unlink(file_lock_name_.c_str());
    ::close(file_lock_fd_);
  }
  if (book_fd_ >= 0) ::close(book_fd_);
  file_lock_fd_ = -1;
  book_fd_ = -1;
  file_lock_name_.clear();
}

BookLock::BookLock(BookLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      book_fd_(std::exchange(other.book_fd_, -1)),
      file_lock_fd_(std::exchange(other.file_lock_fd_, -1)),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      file_lock_name_(std::move(other.file_lock_name_)) {}

BookLock& BookLock::operator=(BookLock&& other) noexcept {
  if (this != &other) {
    release_file();
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    book_fd_ = std::exchange(other.book_fd_, -1);
    file_lock_fd_ = std::exchange(other.file_lock_fd_, -1);
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    file_lock_name_ = std::move(other.file_lock_name_);
  }
  return *this;
}

BookLock::~BookLock() {
  // Closing the descriptor releases the flock. The file named by the path
  // stays, so that a racing opener never locks a file that is being
  // unlinked; those are few, one a book, where the files named by inodes
  // would gather with every save that puts a new file in the book's place.
  release_file();
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace quirel::platform
