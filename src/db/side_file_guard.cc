#include "db/side_file_guard.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace quirel::db {

namespace {

constexpr std::string_view kJournal = "-journal";
constexpr std::string_view kLog = "-wal";
constexpr std::string_view kLogIndex = "-shm";

// Whether the side file now at `side` may change the database at `main`. A
// link, a pipe or anything but a plain file never may. Another owner than
// this user or the database's own, or a write permission the database does
// not give the same people, lets someone in who could not write the
// database itself.
bool trusted(const std::string& side, const std::string& main) {
  struct stat s {};
  if (::lstat(side.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return false;
  struct stat m {};
  bool has_main = ::stat(main.c_str(), &m) == 0;
  bool owner_ok = s.st_uid == ::geteuid() || (has_main && s.st_uid == m.st_uid);
  bool others_ok = (s.st_mode & S_IWOTH) == 0 || (has_main && (m.st_mode & S_IWOTH) != 0);
  bool group_ok = (s.st_mode & S_IWGRP) == 0 || (has_main && (m.st_mode & S_IWGRP) != 0 && s.st_gid == m.st_gid);
  return owner_ok && others_ok && group_ok;
}

bool present(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

sqlite3_vfs* g_system = nullptr;
sqlite3_vfs g_guarded{};

// Every journal and log is checked before it is opened, each time: opening
// one as root hands it to the database's owner, so afterwards nothing would
// tell whose it was. What was checked is what is opened: a file of this
// user's in a folder with the sticky bit cannot be swapped for another's, and
// one that was not there is made only if it still is not (O_EXCL), so none
// can be slipped in between the look and the open.
int guarded_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  std::string_view opened(name ? name : "");
  std::string main;
  if ((flags & SQLITE_OPEN_MAIN_JOURNAL) && ends_with(opened, kJournal)) {
    main = std::string(opened.substr(0, opened.size() - kJournal.size()));
  } else if ((flags & SQLITE_OPEN_WAL) && ends_with(opened, kLog)) {
    main = std::string(opened.substr(0, opened.size() - kLog.size()));
    // The log's index is opened later by the log's own calls, without a
    // look of this kind: one already there must pass now.
    std::string index = main + std::string(kLogIndex);
    if (present(index) && !trusted(index, main)) return SQLITE_CANTOPEN;
  } else {
    return g_system->xOpen(g_system, name, file, flags, out_flags);
  }
  std::string side(opened);
  if (present(side)) {
    if (!trusted(side, main)) return SQLITE_CANTOPEN;
  } else if (flags & SQLITE_OPEN_CREATE) {
    flags |= SQLITE_OPEN_EXCLUSIVE;
  } else {
    return SQLITE_CANTOPEN;
  }
  return g_system->xOpen(g_system, name, file, flags, out_flags);
}

sqlite3_vfs* register_guarded() {
  g_system = sqlite3_vfs_find(nullptr);
  g_guarded = *g_system;
  g_guarded.zName = "quirel-guarded";
  g_guarded.pNext = nullptr;
  g_guarded.xOpen = guarded_open;
  sqlite3_vfs_register(&g_guarded, 0);
  return &g_guarded;
}

}  // namespace

const char* guarded_vfs() {
  static sqlite3_vfs* vfs = register_guarded();
  return vfs->zName;
}

std::optional<std::string> untrusted_side_file(const std::string& path) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(guarded_vfs());
  std::vector<char> full(static_cast<std::size_t>(vfs->mxPathname) + 1);
  std::string main = path;
  if (vfs->xFullPathname(vfs, path.c_str(), vfs->mxPathname + 1, full.data()) == SQLITE_OK) main = full.data();
  for (std::string_view suffix : {kJournal, kLog, kLogIndex}) {
    std::string side = main + std::string(suffix);
    if (present(side) && !trusted(side, main)) return side;
  }
  return std::nullopt;
}

}  // namespace quirel::db
