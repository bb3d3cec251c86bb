// The careful file calls of foundation/files.h with their failures as Error
// values, for the commands and the book.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "foundation/files.h"

namespace quirel {

using foundation::has_nul;

// Refuses a path holding a NUL with `bad_path_text`, the calling command's
// own text for a bad path. Call it before any other check of the path.
Status refuse_nul_path(std::string_view path, std::string_view bad_path_text);

using foundation::Overlong;

// The bytes of the regular file at `path`, at most `cap` of them. Opened
// non-blocking, so a pipe or a device in the file's place answers at once
// instead of waiting for a writer; anything but a regular file is refused.
Result<std::string> read_regular_file(const std::string& path, std::size_t cap, Overlong overlong = Overlong::refuse);

// Opens `path` non-blocking with `flags` (O_RDONLY when none are given) and
// checks that it is a regular file; anything else is refused as EINVAL would
// be. Answers the open descriptor, which the caller closes.
Result<int> open_regular_file(const std::string& path, int flags = 0);

// Replaces the file at `path` with `bytes`: they go to a side file beside it,
// named after `path` and made for this write alone, are flushed to the disk,
// and the side file is renamed over `path`, so a reader sees the old file or
// the new one, never a part, and two programs writing the same file never
// share a side file. A new file follows the umask; a replaced one keeps its
// permissions. A folder at `path` is refused.
Status replace_file(const std::string& path, std::string_view bytes);

// Copies the bytes of the regular file `from` over those of the existing file
// `to`, whose permissions stay as they are.
Status copy_bytes(const std::string& from, const std::string& to);

// Makes a folder and its missing parents, each durable in its parent before
// anything is written in it.
Status make_folders(const std::string& path);

}  // namespace quirel
