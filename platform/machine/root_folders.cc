/*
 * Walks an absolute path from "/" one part at a time with `lstat` and answers with the first
 * folder or link that fails the owner and mode test. A link is resolved with `realpath`, its
 * target is walked from "/" by the same function, and the walk then goes on from the resolved
 * path.
 */
#include "root_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace quirel::platform {

namespace {

std::vector<std::string> parts_of(const std::string& path) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") out.push_back(part);
    at = slash + 1;
  }
  return out;
}

// With mode 1777, a root-owned folder passes on the way but fails as the folder that holds
// programs.
bool root_alone(const struct stat& st, bool holds_programs) {
  if (st.st_uid != 0) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  return !holds_programs && (st.st_mode & S_ISVTX) != 0;
}

}  // namespace

std::optional<std::string> changeable_by_others(const std::string& folder, bool holds_programs) {
  const auto parts = parts_of(folder);
  struct stat st {};
  if (::lstat("/", &st) != 0 || !root_alone(st, holds_programs && parts.empty())) return std::string("/");
  // The folder reached so far, with no link in it, so ".." is its parent.
  std::string at;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (parts[i] == "..") {
      // At the root `at` is empty, `rfind` gives npos and `substr` keeps it empty, so ".." there
      // stays at "/".
      at = at.substr(0, at.rfind('/'));
      continue;
    }
    const std::string next = at + "/" + parts[i];
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno == ENOENT) return std::nullopt;
      return next;
    }
    if (S_ISLNK(st.st_mode)) {
      char real[PATH_MAX];
      if (st.st_uid != 0) return next;
      if (!::realpath(next.c_str(), real)) return errno == ENOENT ? std::nullopt : std::optional<std::string>(next);
      if (auto other = changeable_by_others(real, holds_programs && last)) return other;
      at = real;
      // "/" is kept as an empty string, so the next part joins as "/opt" and not "//opt".
      if (at == "/") at.clear();
      continue;
    }
    // Not a folder: the install cannot go there and says so itself.
    if (!S_ISDIR(st.st_mode)) return std::nullopt;
    if (!root_alone(st, holds_programs && last)) return next;
    at = next;
  }
  return std::nullopt;
}

}  // namespace quirel::platform
