// Side files: a file is made whole under a hidden name beside its target and
// renamed into place. Each writer holds an flock on its side file until the
// rename is done, so a writer that was killed part-way is told from one still
// at work (in this process or another), and the next save of the same kind
// removes what the killed one left behind.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace quirel::foundation {

// The folder holding `path` ("." for a bare name).
std::string folder_of(const std::string& path);

// Flushes the folder's names to the disk, so a rename, a new file or an
// unlink in it survives a power cut. Answers 0 or an errno.
int sync_folder(const std::string& folder);

// A side file this process is writing, held under its flock until it is
// closed or destroyed.
class HeldSide {
 public:
  HeldSide() = default;
  HeldSide(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  HeldSide(HeldSide&& other) noexcept;
  HeldSide& operator=(HeldSide&& other) noexcept;
  HeldSide(const HeldSide&) = delete;
  HeldSide& operator=(const HeldSide&) = delete;
  ~HeldSide() { close(); }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Lets the hold go; answers close's errno, or 0.
  int close();

 private:
  int fd_ = -1;
  std::string path_;
};

// Makes a new side file (never through a link, never over an existing name)
// at the path `name_for` answers, asking again when that name is taken, and
// holds it. Answers 0 or an errno.
int make_side_file(const std::function<std::string()>& name_for, mode_t mode, HeldSide& out);

// Removes every regular file in `folder` whose name `ours` accepts and that no
// writer holds, with the "-journal" SQLite left beside it; a journal whose
// side file is gone goes too. Links are never followed, and a file of another
// program's naming is never looked at.
void remove_stale_side_files(const std::string& folder, const std::function<bool(std::string_view name)>& ours);

// Whether `text` has the form of a lowercase UUID, as side file names use.
bool is_uuid_text(std::string_view text);

// Random letters and digits, for side file names.
std::string random_name_part(std::size_t length);

}  // namespace quirel::foundation
