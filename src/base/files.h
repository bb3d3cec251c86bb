// Reading and writing files named by outside input, the one way every reader
// and writer of the program does it: a path holding a NUL is refused before
// anything else, a file is opened without blocking and must be a regular
// file, a read never takes more than its cap, and a file the program makes
// appears only whole (written to a side file beside it, then renamed).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quirel {

// Whether the path holds a NUL byte. The file calls stop at the first NUL, so
// such a path names another file than the one its checks looked at.
bool has_nul(std::string_view path);

// Refuses a path holding a NUL with `bad_path_text`, the calling command's
// own text for a bad path. Call it before any other check of the path.
Status refuse_nul_path(std::string_view path, std::string_view bad_path_text);

// What a read does with a file longer than its cap.
enum class Overlong {
  refuse,    // the read fails: the file is not what the reader can take
  truncate,  // the first `cap` bytes are read and the rest is never looked at
};

// The bytes of the regular file at `path`, at most `cap` of them. Opened
// non-blocking, so a pipe or a device in the file's place answers at once
// instead of waiting for a writer; anything but a regular file is refused.
Result<std::string> read_regular_file(const std::string& path, std::size_t cap, Overlong overlong = Overlong::refuse);

// Opens `path` non-blocking with `flags` (O_RDONLY when none are given) and
// checks that it is a regular file; anything else is refused as EINVAL would
// be. Answers the open descriptor, which the caller closes.
Result<int> open_regular_file(const std::string& path, int flags = 0);

// Replaces the file at `path` with `bytes`: they go to `side` (a file in the
// same folder), are flushed to the disk, and `side` is renamed over `path`,
// so a reader sees the old file or the new one, never a part. The side file
// is removed when anything fails. A folder at `path` is refused.
Status replace_file(const std::string& path, std::string_view bytes, const std::string& side);

// The same with a side file named after `path` and unique to this write.
Status replace_file(const std::string& path, std::string_view bytes);

}  // namespace quirel
