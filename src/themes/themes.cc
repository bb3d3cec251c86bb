// Palette storage: the shared palette library and `.quirtheme` files.
#include "themes/themes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/text.h"

namespace quirel {

namespace themes {

namespace {

constexpr std::string_view kFolder = "Quirel";
constexpr std::string_view kLibraryName = "palettes.json";
constexpr std::string_view kSideName = "palettes.json.writing";
constexpr std::string_view kExtension = "quirtheme";

// Created or truncated, written whole and flushed to the disk before the
// caller goes on, so the library's rename never exposes unwritten bytes.
Status write_whole(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error::io(errno);
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, at, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return Error::io(code);
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int code = errno;
    ::close(fd);
    return Error::io(code);
  }
  if (::close(fd) != 0) return Error::io(errno);
  return {};
}

}  // namespace

std::optional<std::string> palettes_path(std::string_view roaming) {
  if (roaming.empty()) return std::nullopt;
  return (std::filesystem::path(roaming) / kFolder / kLibraryName).string();
}

std::optional<std::string> read_capped(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<unsigned long long>(st.st_size) > kLimit) return std::nullopt;
  // Non-blocking: a pipe put in the file's place between the look and the
  // open must not hang the main thread.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > kLimit) {
    ::close(fd);
    return std::nullopt;
  }
  // One byte past the limit is asked for, so a file that grew since the look
  // is still refused.
  std::string text(kLimit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > kLimit) return std::nullopt;
  text.resize(got);
  if (!valid_utf8(text)) return std::nullopt;
  return text;
}

Status made_as(std::string_view path) {
  std::string name = std::filesystem::path(path).filename().string();
  std::size_t dot = name.rfind('.');
  bool ok = false;
  if (dot != std::string::npos && dot != 0) {
    ok = equals_ignoring_ascii_case(std::string_view(name).substr(dot + 1), kExtension);
  }
  if (!ok) return Error::message("Palette must be saved as .quirtheme.");
  return {};
}

Status write_library(std::string_view roaming, const std::string& text) {
  if (text.size() > kLimit) return Error::message("Palettes file is too large.");
  auto library = palettes_path(roaming);
  if (!library) return Error::message("No folder to keep palettes in.");
  std::filesystem::path folder = std::filesystem::path(*library).parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error::io(ec);
  std::string side = (folder / kSideName).string();
  QUIREL_TRY(write_whole(side, text));
  if (::rename(side.c_str(), library->c_str()) != 0) return Error::io(errno);
  return {};
}

Status write_palette_file(const std::string& path, const std::string& text) {
  QUIREL_TRY(made_as(path));
  if (text.size() > kLimit) return Error::message("Too large for a palette file.");
  return write_whole(path, text);
}

}  // namespace themes

}  // namespace quirel
