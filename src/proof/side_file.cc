#include "proof/side_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "db/uuid.h"

namespace quirel::proof {

namespace {

// Makes the rename survive a crash; a folder that cannot be synced leaves
// the file in place all the same.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Moves without ever replacing. Some file systems lack the no-replace
// rename; a hard link refuses an existing name just the same.
int move_keeping(const std::string& side, const std::string& target) {
  if (::renameat2(AT_FDCWD, side.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(side.c_str(), target.c_str()) != 0) return errno;
  ::unlink(side.c_str());
  return 0;
}

// SQLite's own side files go with the file they serve.
void remove_with_journal(const std::string& side) {
  std::error_code ignored;
  std::filesystem::remove(side, ignored);
  std::filesystem::remove(side + "-journal", ignored);
}

}  // namespace

Status write_beside(const std::string& target, std::string_view prefix, AtTarget at_target,
                    const std::function<Status(const std::string& side)>& write) {
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  const std::string side = (folder / (std::string(prefix) + db::new_uuid())).string();
  Status written = write(side);
  if (written) {
    int failed = 0;
    if (at_target == AtTarget::Replace) {
      if (::rename(side.c_str(), target.c_str()) != 0) failed = errno;
    } else {
      failed = move_keeping(side, target);
    }
    if (failed) written = Error::io(failed);
  }
  if (!written) {
    remove_with_journal(side);
    return written;
  }
  sync_folder(folder);
  return {};
}

}  // namespace quirel::proof
