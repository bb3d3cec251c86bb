// Reading and writing files named by outside input, the one way both programs
// do it: a path holding a NUL is refused before anything else, a file is
// opened without blocking and must be a regular file, a read never takes more
// than its cap, and a file a program makes appears only whole (written to a
// side file beside it, then renamed). Failures are errno values, so the
// layers above give them in their own words.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quirel::foundation {

// Whether the path holds a NUL byte. The file calls stop at the first NUL, so
// such a path names another file than the one its checks looked at.
bool has_nul(std::string_view path);

// The system's sentence for an error number, as "text (os error N)".
std::string os_error_text(int code);

// Opens `path` non-blocking with `flags` (O_RDONLY when none are given) and
// checks that it is a regular file: EISDIR for a folder, EINVAL for anything
// else. Answers 0 with the open descriptor in `fd`, which the caller closes,
// or an errno.
int open_regular_file(const std::string& path, int flags, int& fd);

// What a read does with a file longer than its cap.
enum class Overlong {
  refuse,    // the read fails with EFBIG: the file is not what the reader can take
  truncate,  // the first `cap` bytes are read and the rest is never looked at
};

struct ReadFile {
  std::string bytes;  // empty when the read failed
  int error = 0;      // errno; EFBIG past the cap, EINVAL for a path holding NUL
};
// The bytes of the regular file at `path`, at most `cap` of them. Opened
// non-blocking, so a pipe or a device in the file's place answers at once
// instead of waiting for a writer.
ReadFile read_bounded(const std::string& path, std::size_t cap, Overlong overlong = Overlong::refuse);

// The process's umask as the kernel reports it, read without setting it:
// setting it to learn it would change it for every thread of the process
// meanwhile. None when it cannot be read.
std::optional<mode_t> read_umask();

// What the umask allows a file made now: 0666 narrowed by the process's umask.
mode_t new_file_mode();

// The permissions a file written at `path` takes: those of the regular file
// there now, so a replaced file keeps them (never its set-id bits, since the
// new file is this user's, whoever owned the old one), or else a new file's.
mode_t kept_or_new_mode(const std::string& path);

// The mode a side file is made with, whatever it will end up with: nobody but
// its writer may open it while it is made, so a file that will be private is
// never readable by others through its side file, not even for a moment.
inline constexpr mode_t kSideFileMode = 0600;

// Replaces whatever is at `path` with `bytes` and `mode`, through a side file
// ".{name}.quirel-" and six letters or digits beside it, made and held by this
// write alone, so writers of the same file in several programs never share
// one. What a killed write of the same file left behind is removed first.
// Answers 0 or an errno.
int replace_file(const std::string& path, std::string_view bytes, mode_t mode);

// The same for the user's own files: a new file is made as the umask allows,
// and a file replaced keeps its permissions.
int replace_file_keeping_mode(const std::string& path, std::string_view bytes);

// Copies the bytes of the regular file `from` over those of the existing file
// `to`, whose permissions stay as they are. Answers 0 or an errno.
int copy_bytes(const std::string& from, const std::string& to);

// Makes a folder and its missing parents (0755, narrowed by the umask); each
// folder made is synced into its parent, so what is then written in it
// survives a power cut. Answers 0 or an errno.
int make_folders(const std::string& path);

}  // namespace quirel::foundation
