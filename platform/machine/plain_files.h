// Careful file reading and writing for the setup program and the entry store:
// reads take only regular files, opened without blocking and up to a cap;
// writes go to a side file in the target's folder and are renamed into place,
// so a planted link is replaced rather than written through.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quirel::platform {

// The system's sentence for an error number, as "text (os error N)".
std::string os_error_text(int code);

struct ReadFile {
  std::string bytes;
  int error = 0;  // errno; EFBIG past the cap, EINVAL for a path holding NUL
};
ReadFile read_regular_file(const std::string& path, std::size_t cap);

// Writes `bytes` whole with `mode`, replacing whatever is at `path`. Answers
// 0 or an errno.
int write_file_replacing(const std::string& path, std::string_view bytes, mode_t mode);

// Makes a folder and its missing parents (0755). Answers 0 or an errno.
int make_folders(const std::string& path);

}  // namespace quirel::platform
