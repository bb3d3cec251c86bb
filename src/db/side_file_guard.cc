#include "db/side_file_guard.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "foundation/users.h"

namespace quirel::db {

namespace {

constexpr std::string_view kJournal = "-journal";
constexpr std::string_view kLog = "-wal";
constexpr std::string_view kLogIndex = "-shm";

enum class Side { Absent, Trusted, Untrusted };

// The database's own owner and permissions, when it is there to ask.
struct MainFile {
  explicit MainFile(const std::string& path) : there(::stat(path.c_str(), &st) == 0) {}
  struct stat st {};
  bool there;
};

// Whether the user `uid` belongs to the group `gid`, as its own group or one
// the system lists it in.
bool in_group(uid_t uid, gid_t gid) {
  auto user = foundation::user_record(uid);
  if (!user) return false;
  if (user->gid == gid) return true;
  const std::vector<gid_t> groups = foundation::groups_of(user->name, user->gid);
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Whether the user `uid` may write the database itself: its owner (who may
// always give himself the right), anyone when others may write it, a member
// of its group when the group may.
bool may_write_main(uid_t uid, const MainFile& main) {
  if (!main.there) return false;
  const struct stat& m = main.st;
  if (uid == m.st_uid || (m.st_mode & S_IWOTH) != 0) return true;
  return (m.st_mode & S_IWGRP) != 0 && in_group(uid, m.st_gid);
}

// Whether a side file is at `side`, and if so whether it may change the
// database. A link, a pipe or anything but a plain file never may. An owner
// who may not write the database, or a write permission the database does
// not give the same people, lets someone in who could not write the
// database itself; a co-writer's own journal, left by a save of theirs that
// was cut short, is what repairs the book, and is taken.
Side judge(const std::string& side, const MainFile& main) {
  struct stat s {};
  if (::lstat(side.c_str(), &s) != 0) return Side::Absent;
  if (!S_ISREG(s.st_mode)) return Side::Untrusted;
  const struct stat& m = main.st;
  bool owner_ok = s.st_uid == ::geteuid() || may_write_main(s.st_uid, main);
  bool others_ok = (s.st_mode & S_IWOTH) == 0 || (main.there && (m.st_mode & S_IWOTH) != 0);
  bool group_ok = (s.st_mode & S_IWGRP) == 0 || (main.there && (m.st_mode & S_IWGRP) != 0 && s.st_gid == m.st_gid);
  return owner_ok && others_ok && group_ok ? Side::Trusted : Side::Untrusted;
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
  std::string main_path;
  bool log = false;
  if ((flags & SQLITE_OPEN_MAIN_JOURNAL) && ends_with(opened, kJournal)) {
    main_path = std::string(opened.substr(0, opened.size() - kJournal.size()));
  } else if ((flags & SQLITE_OPEN_WAL) && ends_with(opened, kLog)) {
    main_path = std::string(opened.substr(0, opened.size() - kLog.size()));
    log = true;
  } else {
    return g_system->xOpen(g_system, name, file, flags, out_flags);
  }
  MainFile main(main_path);
  // The log's index is opened later by the log's own calls, without a look
  // of this kind: one already there must pass now.
  if (log && judge(main_path + std::string(kLogIndex), main) == Side::Untrusted) return SQLITE_CANTOPEN;
  switch (judge(std::string(opened), main)) {
    case Side::Untrusted:
      return SQLITE_CANTOPEN;
    case Side::Absent:
      if (!(flags & SQLITE_OPEN_CREATE)) return SQLITE_CANTOPEN;
      flags |= SQLITE_OPEN_EXCLUSIVE;
      break;
    case Side::Trusted:
      break;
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
  std::string main_path = path;
  if (vfs->xFullPathname(vfs, path.c_str(), vfs->mxPathname + 1, full.data()) == SQLITE_OK) main_path = full.data();
  MainFile main(main_path);
  for (std::string_view suffix : {kJournal, kLog, kLogIndex}) {
    std::string side = main_path + std::string(suffix);
    if (judge(side, main) == Side::Untrusted) return side;
  }
  return std::nullopt;
}

std::string untrusted_side_text(const std::string& side) {
  return "\u201C" + side.substr(side.rfind('/') + 1) +
         "\u201D beside this file could have been written by someone else, so nothing was changed.";
}

}  // namespace quirel::db
