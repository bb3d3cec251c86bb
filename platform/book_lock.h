// The system-wide lock that keeps one book in one window of one process.
// Three locks, each taken before anything of the book is read and held while
// it is open:
//
// - a lock on the book file itself: an open-file-description write lock on
//   one byte far past anything SQLite locks, so it neither meets SQLite's own
//   locks nor goes when some other descriptor of the file closes. Every
//   process of every user who may write the book meets it, wherever their
//   lock folders are, and nothing done to a folder frees it. Only a write
//   lock is a holder: a read lock on that byte, which anyone who may read
//   the book can take, is none, but while it stands a writer cannot take its
//   own lock and is refused the book (once it has stood about a second: one
//   taken for a moment is waited out), never left to the folder locks, which
//   another user's process does not meet;
// - exclusive flocks on two lock files in a folder only the writer may write
//   in: one named from the book's canonical path (a book not made yet, and
//   the name of a book replaced on disk), one named by the book file's device
//   and inode, which a second name (a hard link) cannot get past, for the
//   opener who may only read the book. A lock file the writer does not own
//   is never trusted, and a folder that cannot be used costs these two,
//   never the book's own lock.
//
// The folder is chosen from the user id alone, never from the environment,
// so every process of one user meets the same locks: the first usable of
// "<home>/.cache/quirel-locks" (the home folder the system records for the
// user, not $HOME), "quirel-locks" in the user's runtime folder
// "/run/user/<uid>" when that is the user's own and private (no other user
// can make either first), and for a user with neither
// "/tmp/quirel-locks-<uid>", passed over when another user made it. Threshel keeps its locks of the same names in the
// same folder. The locks go with the process, so a crash never leaves a
// book refused.
#pragma once

#include <optional>
#include <string>

namespace quirel::platform {

// The file system's full, final form of an existing path; the path unchanged
// when it cannot be resolved.
std::string canonical_path(const std::string& path);

// "QuirelBook-" and the 16 lower-case hex digits of the 64-bit FNV-1a hash of
// the canonical path, lower-cased with full Unicode lower-casing.
std::string book_lock_name(const std::string& book_path);

// 64-bit FNV-1a over bytes.
unsigned long long fnv1a64(const std::string& bytes);

class BookLock {
 public:
  // Takes the lock for `book_path`. None when another holder has it, and then
  // `trouble` is left as it was; none too when no lock can be taken here at
  // all (the book cannot be locked itself and no folder for locks can be
  // used), and then `trouble` says which folder and why, and when another
  // program's lock keeps a writer's from being taken (held_elsewhere_text).
  static std::optional<BookLock> acquire(const std::string& book_path, std::string* trouble = nullptr);

  BookLock(BookLock&& other) noexcept;
  BookLock& operator=(BookLock&& other) noexcept;
  BookLock(const BookLock&) = delete;
  BookLock& operator=(const BookLock&) = delete;
  ~BookLock();

  const std::string& name() const { return name_; }

  // Makes the lock hold the file now at `book_path`, which may be another
  // than the one it held (a new file renamed over the name): false when
  // another holder has that file, and then the lock holds what it held;
  // `trouble` says why when it was not another holder.
  bool hold_file(const std::string& book_path, std::string* trouble = nullptr);

  // Whether the file the lock holds is the one now at `book_path`.
  bool holds_file(const std::string& book_path) const;

 private:
  BookLock(int fd, std::string folder, std::string name)
      : fd_(fd), folder_(std::move(folder)), name_(std::move(name)) {}
  void release_file();

  // Whether anything at all keeps others out.
  bool holds_any() const { return fd_ >= 0 || book_locked_ || file_lock_fd_ >= 0; }

  int fd_ = -1;               // the lock file named by the path; none without a folder
  int book_fd_ = -1;          // the book file; none while it does not exist
  bool book_locked_ = false;  // whether `book_fd_` holds the book's own lock
  int file_lock_fd_ = -1;     // the lock file named by the book file's inode; none without a folder
  std::string folder_;        // empty when no folder for locks could be used
  std::string name_;
  std::string file_lock_name_;
};

}  // namespace quirel::platform
