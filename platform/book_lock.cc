#include "book_lock.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/files.h"
#include "foundation/users.h"
#include "foundation/utf8.h"
#include "held_elsewhere.h"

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

// Why `folder` cannot hold this user's locks; empty when it can. Made when
// missing. It must be a folder of this user's that nobody else may write in,
// so that no other user can make or hold a lock file under a name anyone can
// compute and keep the writer out of a book.
std::string unusable_because(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) return "cannot be looked at (" + foundation::os_error_text(errno) + ")";
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0 || ::lstat(folder.c_str(), &st) != 0) {
      return "cannot be made (" + foundation::os_error_text(errno) + ")";
    }
  }
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != ::geteuid()) return "belongs to another user";
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "may be written by other users";
  }
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return "cannot be written in (" + foundation::os_error_text(errno) + ")";
  }
  return {};
}

// What is said when no lock can be taken here at all: `what` stood in the way.
std::string cannot_lock(const std::string& what) {
  return "The book cannot be locked against other programs: " + what + ".";
}

// The user's runtime folder, "/run/user/<uid>", when it is theirs and nobody
// else may even look in it. Only the system makes these folders, so no other
// user can have made it first.
std::optional<std::string> private_runtime_folder(std::string& why_not) {
  std::string folder = "/run/user/" + std::to_string(::geteuid());
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    why_not = folder + " cannot be looked at (" + foundation::os_error_text(errno) + ")";
  } else if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    why_not = folder + " is not this user's own private folder";
  } else {
    return folder;
  }
  return std::nullopt;
}

// The folder for this user's locks: the first usable of the places chosen
// from the user id alone, so every process of the user, whatever its
// environment (a runtime folder or none, another cache folder, run by sudo
// or cron), finds the same one. None, with what stands in the way of each,
// when no place can be used.
std::optional<std::string> lock_folder(std::string& trouble) {
  std::vector<std::string> places;
  std::string no_runtime;
  auto user = foundation::user_record(::geteuid());
  if (user && user->home && user->home->rfind('/', 0) == 0) places.push_back(*user->home + "/.cache/quirel-locks");
  if (auto runtime = private_runtime_folder(no_runtime)) places.push_back(*runtime + "/quirel-locks");
  // Last, for a user with neither (no home recorded, no session): another
  // user can make this one first, and then it is passed over like any
  // folder that is not the user's own, costing the name's lock alone.
  places.push_back("/tmp/quirel-locks-" + std::to_string(::geteuid()));
  std::string why_not;
  for (const std::string& place : places) {
    std::string why = unusable_because(place);
    if (why.empty()) return place;
    why_not += (why_not.empty() ? "" : "; ") + place + " " + why;
  }
  if (!no_runtime.empty()) why_not += (why_not.empty() ? "" : "; ") + no_runtime;
  trouble = cannot_lock(why_not);
  return std::nullopt;
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Takes an exclusive flock on the lock file `path`, made when missing. The
// file taken is checked to be the one still at the path, so one removed by
// its last holder meanwhile is never held. Answers the descriptor, or -1:
// `trouble` stays empty when another holder has the lock, and else says
// what stood in the way.
int take_lock_file(const std::string& path, std::string& trouble) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Another user's file was put there while the folder was open to them
    // (it is closed now): whatever they hold on it says nothing of the book,
    // so it goes, and the lock is taken on a file of the writer's own.
    struct stat there {};
    if (::lstat(path.c_str(), &there) == 0 && (there.st_uid != ::geteuid() || !S_ISREG(there.st_mode))) {
      ::unlink(path.c_str());
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
      trouble = cannot_lock(path + " cannot be made (" + foundation::os_error_text(errno) + ")");
      return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {
        trouble = cannot_lock(path + " cannot be locked (" + foundation::os_error_text(errno) + ")");
      }
      ::close(fd);
      return -1;
    }
    struct stat held {};
    struct stat now {};
    if (::fstat(fd, &held) == 0 && held.st_uid == ::geteuid() && ::lstat(path.c_str(), &now) == 0 &&
        same_inode(held, now)) {
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

// Lets go of a lock file this process holds, removing it while still held:
// an opener that got the file meanwhile finds it gone once it has it locked,
// and makes a new one, so the folder never gathers a file for every book
// ever opened.
void let_go(int fd, const std::string& path) {
  if (fd < 0) return;
  struct stat held {};
  struct stat now {};
  if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &now) == 0 && same_inode(held, now)) ::unlink(path.c_str());
  ::close(fd);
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

std::optional<BookLock> BookLock::acquire(const std::string& book_path, std::string* trouble) {
  std::string why;
  std::string name = book_lock_name(book_path);
  auto folder = lock_folder(why);
  int fd = -1;
  if (folder) {
    fd = take_lock_file(*folder + "/" + name + ".lock", why);
    if (fd < 0 && why.empty()) return std::nullopt;
  }
  BookLock lock(fd, folder.value_or(""), std::move(name));
  if (!lock.hold_file(book_path, trouble)) return std::nullopt;
  if (!lock.holds_any()) {
    if (trouble) *trouble = why;
    return std::nullopt;
  }
  return std::optional<BookLock>(std::move(lock));
}

bool BookLock::holds_file(const std::string& book_path) const {
  struct stat held {};
  struct stat now {};
  if (::stat(book_path.c_str(), &now) != 0) return book_fd_ < 0;
  if (book_fd_ < 0) return !S_ISREG(now.st_mode);
  return ::fstat(book_fd_, &held) == 0 && same_inode(held, now);
}

namespace {

// The one byte of the book file that is locked: far past the bytes SQLite
// locks (from 1 GiB on) and past any book's end, where no other program
// locks anything.
constexpr off_t kHeldByte = off_t{1} << 40;

// `read_locked`: a lock that is no holder (a reader's, a backup program's
// over the whole file) stands on the byte, so the write lock cannot be had
// now. Opening beside it would leave the book to the folder locks alone,
// which a co-writer or root, whose folders differ, never meets.
enum class BookFileLock { taken, held_elsewhere, read_locked, not_taken };

bool lock_held_byte(int fd, short type, int command) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = kHeldByte;
  range.l_len = 1;
  bool done = ::fcntl(fd, command, &range) == 0;
  return command == F_OFD_GETLK ? done && range.l_type != F_UNLCK : done;
}

// How long a lock that is no holder is waited out before the writer is
// refused: a backup or a reader that looks at the book for a moment lets go
// well within it, and one that stays is said within it.
constexpr auto kReadLockWait = std::chrono::seconds(1);

// The book's own lock, on `fd`, which is open for writing when `writable`.
// Locks of the open file description: they are this descriptor's alone, so
// SQLite's own locks on the file never meet them, and closing another
// descriptor of the file never drops them.
BookFileLock lock_book_file(int fd, bool writable) {
  const auto give_up = std::chrono::steady_clock::now() + kReadLockWait;
  auto pause = std::chrono::milliseconds(5);
  for (;;) {
    bool stood_in_the_way = false;
    if (writable) {
      if (lock_held_byte(fd, F_WRLCK, F_OFD_SETLK)) return BookFileLock::taken;
      stood_in_the_way = errno == EAGAIN || errno == EACCES;
    }
    // Only a write lock, which needs the right to write the book, is a holder.
    if (lock_held_byte(fd, F_RDLCK, F_OFD_GETLK)) return BookFileLock::held_elsewhere;
    // A file system without these locks leaves the lock folder's locks; an
    // opener who may only read the book never writes it, so it needs none.
    if (!stood_in_the_way) return BookFileLock::not_taken;
    // Another program's lock that is no holder, or a holder that went
    // between the two questions: asked again until the wait is over.
    if (std::chrono::steady_clock::now() >= give_up) return BookFileLock::read_locked;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// The book file at `path` when it is a regular file, for writing when the
// user may write it; -1 when it is not there. Opened without waiting, so
// nothing else in the book's place can hold things up.
int open_book_file(const std::string& path, bool& writable) {
  writable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
    writable = false;
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  }
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

}  // namespace

bool BookLock::hold_file(const std::string& book_path, std::string* trouble) {
  if (book_fd_ >= 0 && holds_file(book_path)) return true;
  bool writable = false;
  int book = open_book_file(book_path, writable);
  bool locked = false;
  int file_lock = -1;
  std::string file_lock_name;
  if (book >= 0) {
    BookFileLock taken = lock_book_file(book, writable);
    if (taken == BookFileLock::read_locked) {
      ::close(book);
      if (trouble) *trouble = held_elsewhere_text(book_path);
      return false;
    }
    locked = taken == BookFileLock::taken;
    struct stat st {};
    if (taken != BookFileLock::held_elsewhere && !folder_.empty() && ::fstat(book, &st) == 0) {
      // Kept open while the lock named by its inode is held, so that the
      // inode cannot pass to another file meanwhile.
      file_lock_name = file_lock_path(folder_, st);
      std::string why;
      file_lock = take_lock_file(file_lock_name, why);
      // A lock file that cannot be made costs that lock alone.
      if (file_lock < 0 && why.empty()) taken = BookFileLock::held_elsewhere;
    }
    if (taken == BookFileLock::held_elsewhere) {
      ::close(book);
      return false;
    }
  }
  // The file held before is let go only now that its successor is held.
  release_file();
  book_fd_ = book;
  book_locked_ = locked;
  file_lock_fd_ = file_lock;
  file_lock_name_ = std::move(file_lock_name);
  return true;
}

void BookLock::release_file() {
  let_go(file_lock_fd_, file_lock_name_);
  if (book_fd_ >= 0) ::close(book_fd_);
  file_lock_fd_ = -1;
  book_fd_ = -1;
  book_locked_ = false;
  file_lock_name_.clear();
}

BookLock::BookLock(BookLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      book_fd_(std::exchange(other.book_fd_, -1)),
      book_locked_(std::exchange(other.book_locked_, false)),
      file_lock_fd_(std::exchange(other.file_lock_fd_, -1)),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      file_lock_name_(std::move(other.file_lock_name_)) {}

BookLock& BookLock::operator=(BookLock&& other) noexcept {
  if (this != &other) {
    release_file();
    let_go(fd_, folder_ + "/" + name_ + ".lock");
    fd_ = std::exchange(other.fd_, -1);
    book_fd_ = std::exchange(other.book_fd_, -1);
    book_locked_ = std::exchange(other.book_locked_, false);
    file_lock_fd_ = std::exchange(other.file_lock_fd_, -1);
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    file_lock_name_ = std::move(other.file_lock_name_);
  }
  return *this;
}

BookLock::~BookLock() {
  release_file();
  let_go(fd_, folder_ + "/" + name_ + ".lock");
}

}  // namespace quirel::platform
