#include "book/target_path.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <optional>

#include "base/files.h"
#include "base/text.h"

namespace quirel {

namespace {

std::optional<std::string> resolve(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return std::string(buf);
  return std::nullopt;
}

// Two names of one file (hard links): a book held under one name is held
// under every other.
bool same_inode(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The last component of a path, ignoring trailing separators.
std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string path_extension(std::string_view path) {
  std::string_view name = last_component(path);
  if (name == "..") return {};
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

Status require_extension(std::string_view path, std::initializer_list<std::string_view> extensions,
                         std::string_view label) {
  // The file calls stop at a NUL, so the extension seen here would not be
  // the one of the file written.
  std::string ext = has_nul(path) ? std::string() : path_extension(path);
  // The empty text after a trailing dot matches nothing allowed.
  for (std::string_view allowed : extensions) {
    if (!ext.empty() && equals_ignoring_ascii_case(ext, allowed)) return {};
  }
  std::string text(label);
  text += " must be saved as ";
  std::size_t i = 0, n = extensions.size();
  for (std::string_view allowed : extensions) {
    if (i > 0) text += (i + 1 == n) ? " or " : ", ";
    text += ".";
    text += allowed;
    ++i;
  }
  text += ".";
  return Error::message(std::move(text));
}

bool same_file(const std::string& a, const std::string& b) {
  auto ca = resolve(a);
  auto cb = resolve(b);
  if (ca && cb) return *ca == *cb || same_inode(*ca, *cb);
  return equals_ignoring_ascii_case(a, b);
}

}  // namespace quirel
