/*
 * A thread-local pointer to the caller's flag is handed to SQLite's busy handler, which sets the
 * flag on meeting a lock.
 */
#include "db/no_waiting.h"

#include <sqlite3.h>

namespace quirel::db {

namespace {

thread_local bool* t_met = nullptr;

int refuse(void* met, int) {
  *static_cast<bool*>(met) = true;
  // Zero tells SQLite not to retry, so the call returns SQLITE_BUSY.
  return 0;
}

}  // namespace

NoWaiting::NoWaiting(bool& met) : outer_(t_met) { t_met = &met; }

// Nested scopes must end innermost first, or a stale pointer is restored.
NoWaiting::~NoWaiting() { t_met = outer_; }

WaitingRefused::~WaitingRefused() {
  if (db_) sqlite3_busy_timeout(db_, kBusyWaitMs);
}

WaitingRefused refuse_waiting_here(sqlite3* db) {
  if (!t_met || !db || sqlite3_busy_handler(db, refuse, t_met) != SQLITE_OK) return {};
  return WaitingRefused(db);
}

}  // namespace quirel::db
