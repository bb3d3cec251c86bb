// Replacing a file another program may be writing. A new file renamed over
// one that program holds locked would leave it writing to a file no longer
// at that name: all it commits afterwards goes with the old file. So the
// engine's own lock on the file at the name is taken first, the way any
// reader or writer of it takes one, and held while the new file takes its
// place.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "db/sqlite.h"

namespace quirel::db {

// The engine's exclusive lock on the file at a name about to be replaced,
// held until this goes: letting it go lets the lock go, with nothing
// written.
class Replacing {
 public:
  Replacing() = default;
  Replacing(const Replacing&) = delete;
  Replacing& operator=(const Replacing&) = delete;
  ~Replacing();

 private:
  friend Result<std::unique_ptr<Replacing>> hold_for_replacing(const std::string& path);
  bool locked_by_another(const std::string& path, off_t start, off_t length);
  Status clear_side_files(const std::string& path);

  // Empty when there is nothing to wait for: no file at the name, or one
  // that is no database the engine can lock.
  Connection db_;
  std::vector<int> looked_at_;
};

// Takes the engine's exclusive lock on the file at `path`, waiting out
// another program's lock (a reader's, a writer's, a transaction not yet
// committed) for the busy wait, like any read, to be kept until the new
// file is in place. A lock that stays is the refusal for a lock held
// elsewhere, naming `path`. The engine's log, journal and shared index at
// the name are dealt with while it is held: one a connection uses is that
// refusal too, and any other is removed, so the file that takes the name is
// never read through what an older file (or another database) left there.
Result<std::unique_ptr<Replacing>> hold_for_replacing(const std::string& path);

}  // namespace quirel::db
