#include "db/replacing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "db/safety_check.h"

namespace quirel::db {

namespace {

// The engine's side files of a database, by the names it gives them.
constexpr const char* kSideSuffixes[] = {"-wal", "-journal", "-shm"};

// The bytes of a database file the engine locks (from its pending byte on,
// one pending, one reserved and 510 shared). The program's own book lock
// lies far past them.
constexpr off_t kEngineLocks = 0x40000000;
constexpr off_t kEngineLockBytes = 512;

}  // namespace

Replacing::~Replacing() {
  // The connection first: closing any descriptor of a file lets go of every
  // lock this process holds on it.
  db_ = Connection();
  for (int fd : looked_at_) ::close(fd);
}

bool Replacing::locked_by_another(const std::string& path, off_t start, off_t length) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // Kept open while the name is held, for the reason the destructor gives.
  looked_at_.push_back(fd);
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = start;
  probe.l_len = length;
  // Locks this process holds are never reported: only another's are.
  return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// A log or journal at the name is read over whatever file next takes it: a
// log's pages instead of the file's own, a journal rolled back into it. One
// a connection uses means another program holds the name: a connection
// locks the database's bytes while it reads or writes, keeps a shared lock
// on them and on the log's shared index while it is in write-ahead mode,
// and the exclusive lock taken here keeps out any other. One nobody uses is
// left over (from an older file at the name, or another database) and goes.
Status Replacing::clear_side_files(const std::string& path) {
  if (locked_by_another(path, kEngineLocks, kEngineLockBytes) || locked_by_another(path + "-shm", 0, 0)) {
    return refusal_on(path, Error::sqlite(sqlite3_errstr(SQLITE_BUSY)));
  }
  for (const char* suffix : kSideSuffixes) {
    const std::string side = path + suffix;
    if (::unlink(side.c_str()) != 0 && errno != ENOENT) return Error::io(errno);
  }
  return {};
}

Result<std::unique_ptr<Replacing>> hold_for_replacing(const std::string& path) {
  auto held = std::make_unique<Replacing>();
  if (auto db = open_existing_file(path)) {
    // Only asked for, never written: the transaction is rolled back when the
    // connection goes. A journal another program's crash left is rolled back
    // into the old file first, as any reader of it would.
    Status taken = db->exec("BEGIN EXCLUSIVE");
    if (taken) {
      held->db_ = std::move(db).value();
    } else if (held_elsewhere(taken.error())) {
      return refusal_on(path, std::move(taken).error());
    }
  }
  QUIREL_TRY(held->clear_side_files(path));
  return held;
}

}  // namespace quirel::db
