// Replacing a file another program may be writing. A new file renamed over
// one that program holds locked would leave it writing to a file no longer
// at that name: all it commits afterwards goes with the old file. So the
// engine's own lock on the file at the name is taken first, the way any
// reader or writer of it takes one, and held while the new file takes its
// place.
#pragma once

#include <string>

#include "base/error.h"
#include "db/sqlite.h"

namespace quirel::db {

// Takes the engine's exclusive lock on the file at `path`, waiting out
// another program's lock (a reader's, a writer's, a transaction not yet
// committed) for the busy wait, like any read. Answers the connection that
// holds it, to be kept until the new file is in place: letting it go lets
// the lock go, with nothing written. An empty connection when there is
// nothing to wait for: no file at `path`, or one that is no database the
// engine can lock. A lock that stays is the refusal for a lock held
// elsewhere, naming `path`.
Result<Connection> hold_for_replacing(const std::string& path);

}  // namespace quirel::db
