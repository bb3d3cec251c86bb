#include "proof/side_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "db/replacing.h"
#include "db/uuid.h"
#include "foundation/files.h"
#include "foundation/side_files.h"

namespace quirel::proof {

namespace {

// "{prefix}{uuid}", the only names write_beside gives its side files.
bool is_side_name(std::string_view name, std::string_view prefix) {
  return name.starts_with(prefix) && foundation::is_uuid_text(name.substr(prefix.size()));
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
  const std::string folder = foundation::folder_of(target);
  // Side files a killed save left behind go before this one is made.
  foundation::remove_stale_side_files(folder, [&](std::string_view name) { return is_side_name(name, prefix); });
  // A file replaced keeps its permissions, as with every other writer; the
  // side file gets them only once written, so nobody who may not read the
  // file at the target can read its bytes on their way there.
  const mode_t mode =
      at_target == AtTarget::Replace ? foundation::kept_or_new_mode(target) : foundation::new_file_mode();
  foundation::HeldSide held;
  if (int e = foundation::make_side_file([&] { return folder + "/" + std::string(prefix) + db::new_uuid(); },
                                         foundation::kSideFileMode, held)) {
    return Error::io(e);
  }
  const std::string& side = held.path();
  Status written = write(side);
  if (written && ::fchmod(held.fd(), mode) != 0) written = Error::io(errno);
  if (written) {
    int failed = 0;
    if (at_target == AtTarget::Replace) {
      // Another program part-way through writing the file at the target is
      // waited out, or the target is refused and left as it is.
      auto held = db::hold_for_replacing(target);
      if (!held) {
        written = std::move(held).error();
      } else if (::rename(side.c_str(), target.c_str()) != 0) {
        failed = errno;
      }
    } else {
      // A log or journal left at a name whose file is gone (removed after a
      // kill, or another database's) would be read over the new file the
      // first time it is opened. With no file at the name they are cleared
      // as for a replacement; one another program still uses is a refusal.
      struct stat st {};
      std::unique_ptr<db::Replacing> cleared;
      if (::lstat(target.c_str(), &st) != 0 && errno == ENOENT) {
        auto hold = db::hold_for_replacing(target);
        if (hold) cleared = std::move(hold).value();
        else written = std::move(hold).error();
      }
      if (written) failed = move_keeping(side, target);
    }
    if (failed == EEXIST) {
      written = Error::message("A file with that name already exists. Choose another name.");
    } else if (failed) {
      written = Error::io(failed);
    }
  }
  if (!written) {
    remove_with_journal(side);
    return written;
  }
  // Until the folder is synced a power cut could take the new name back.
  (void)foundation::sync_folder(folder);
  return {};
}

}  // namespace quirel::proof
