/*
 * Makes side files under an exclusive flock and clears away those nobody holds any more.
 * make_side_file creates and locks a file and hands it over as a HeldSide; remove_stale_side_files
 * tries the same lock without waiting and passes over a file that is still held. The kernel drops
 * the lock when its holder dies, which is how a leftover is told from a file in use. A writer must
 * therefore rename its file before it closes the HeldSide.
 */
#include "foundation/side_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

namespace quirel::foundation {

namespace {

constexpr std::string_view kJournal = "-journal";

// Inode numbers are unique only within one file system, so the device is compared too.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes `name` from the folder when it is a regular file and nobody holds
// it; the hold is taken here, so a writer that starts meanwhile waits and
// then finds its file gone (make_side_file makes another).
bool remove_if_unheld(int dir, const std::string& name) {
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened {}, named {};
  // The name is looked up again once the lock is held: between open and flock it may have passed
  // to another file, which must not be unlinked on the strength of this lock.
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(opened, named)) {
    removed = ::unlinkat(dir, name.c_str(), 0) == 0;
  }
  ::close(fd);
  return removed;
}

// A journal is SQLite's, never held by a writer of ours: it goes when the
// file it serves is gone.
void remove_orphan_journal(int dir, const std::string& name) {
  std::string served = name.substr(0, name.size() - kJournal.size());
  struct stat st {};
  // Only ENOENT proves the served file gone; after any other error the journal stays.
  if (::fstatat(dir, served.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
  ::unlinkat(dir, name.c_str(), 0);
}

}  // namespace

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".".
std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int sync_folder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// The source is left with -1, so the descriptor has one owner and is closed once.
HeldSide::HeldSide(HeldSide&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

HeldSide& HeldSide::operator=(HeldSide&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

// The failure is returned and errno left untouched, so closing on an error path keeps the earlier
// error. A second call does nothing and answers 0.
int HeldSide::close() {
  if (fd_ < 0) return 0;
  int saved = errno;
  int error = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  errno = saved;
  return error;
}

// `name_for` must give a fresh name on each call, since a taken name or a file lost to a cleanup
// costs one of sixteen tries. When all are used up the answer is EEXIST. `out` is set only on
// success.
int make_side_file(const std::function<std::string()>& name_for, mode_t mode, HeldSide& out) {
  int error = EEXIST;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = name_for();
    if (path.find('\0') != std::string::npos) return EINVAL;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
      error = errno;
      if (error == EEXIST) continue;
      return error;
    }
    HeldSide held(fd, path);
    int locked;
    // This waits, unlike the cleanup's attempt: a cleanup may hold the new file for a moment, and
    // a signal only restarts the wait.
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat st {};
    if (locked != 0 || ::fstat(fd, &st) != 0) {
      error = errno;
      ::unlink(path.c_str());
      return error;
    }
    // A cleanup took the name between its making and its hold.
    if (st.st_nlink == 0) continue;
    out = std::move(held);
    return 0;
  }
  return error;
}

void remove_stale_side_files(const std::string& folder, const std::function<bool(std::string_view name)>& ours) {
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  // closedir closes the descriptor it was given, so the listing gets a copy and `dir` stays open
  // for the removals.
  int listing = ::dup(dir);
  DIR* entries = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!entries) {
    if (listing >= 0) ::close(listing);
    ::close(dir);
    return;
  }
  // Names are gathered first and removed afterwards, so the folder does not change under readdir.
  std::vector<std::string> sides, journals;
  while (dirent* e = ::readdir(entries)) {
    std::string_view name = e->d_name;
    if (ours(name)) {
      sides.emplace_back(name);
    } else if (name.size() > kJournal.size() && name.ends_with(kJournal) &&
               ours(name.substr(0, name.size() - kJournal.size()))) {
      journals.emplace_back(name);
    }
  }
  ::closedir(entries);
  bool removed = false;
  for (const auto& name : sides) {
    if (!remove_if_unheld(dir, name)) continue;
    removed = true;
    std::string journal = name + std::string(kJournal);
    struct stat st {};
    if (::fstatat(dir, journal.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(dir, journal.c_str(), 0);
    }
  }
  for (const auto& name : journals) remove_orphan_journal(dir, name);
  // One sync covers all the side files removed; journals removed alone do not cause one.
  if (removed) ::fsync(dir);
  ::close(dir);
}

// Takes the 8-4-4-4-12 form in lowercase only; "A" to "F" are refused.
bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string random_name_part(std::size_t length) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // One source per thread, so concurrent callers need no lock.
  thread_local std::random_device source;
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out.push_back(kLetters[source() % kLetters.size()]);
  return out;
}

}  // namespace quirel::foundation
