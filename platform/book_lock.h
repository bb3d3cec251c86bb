// The system-wide lock that keeps one book in one window of one process.
// Exclusive flocks on two lock files in a folder only the writer may write
// in: one named from the book's canonical path, one named by the book file's
// device and inode, which a second name (a hard link) cannot get past. No
// lock on the book file itself, which any reader of it could take too. The
// locks go with the process, so a crash never leaves a book refused.
//
// The folder is chosen from the user id alone, never from the environment,
// so every process of one user meets the same locks: the first usable of
// "<home>/.cache/quirel-locks" (the home folder the system records for the
// user, not $HOME) and "/tmp/quirel-locks-<uid>". Threshel keeps its locks
// of the same names in the same folder.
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
  // all (no folder for locks can be used, a lock file cannot be made), and
  // then `trouble` says which folder or file and why.
  static std::optional<BookLock> acquire(const std::string& book_path, std::string* trouble = nullptr);

  BookLock(BookLock&& other) noexcept;
  BookLock& operator=(BookLock&& other) noexcept;
  BookLock(const BookLock&) = delete;
  BookLock& operator=(const BookLock&) = delete;
  ~BookLock();

  const std::string& name() const { return name_; }

  // Makes the lock hold the file now at `book_path`, which may be another
  // than the one it held (a new file renamed over the name): false when
  // another holder has that file, or (said in `trouble`) when its lock file
  // cannot be made, and then the lock holds what it held.
  bool hold_file(const std::string& book_path, std::string* trouble = nullptr);

  // Whether the file the lock holds is the one now at `book_path`.
  bool holds_file(const std::string& book_path) const;

 private:
  BookLock(int fd, std::string folder, std::string name)
      : fd_(fd), folder_(std::move(folder)), name_(std::move(name)) {}
  void release_file();

  int fd_ = -1;            // the lock file named by the path
  int book_fd_ = -1;       // the book file, open unlocked; none while it does not exist
  int file_lock_fd_ = -1;  // the lock file named by the book file's inode
  std::string folder_;
  std::string name_;
  std::string file_lock_name_;
};

}  // namespace quirel::platform
