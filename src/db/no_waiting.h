// A thread that must never wait on another program's lock (the window's
// own): while a NoWaiting lives on it, a connection it takes answers busy at
// once instead of waiting the lock out, and says that it met one.
#pragma once

#include <utility>

struct sqlite3;

namespace quirel::db {

// The longest a connection waits out another program's lock.
constexpr int kBusyWaitMs = 5000;

class NoWaiting {
 public:
  explicit NoWaiting(bool& met);
  ~NoWaiting();
  NoWaiting(const NoWaiting&) = delete;
  NoWaiting& operator=(const NoWaiting&) = delete;

 private:
  bool* outer_;
};

// Holds a connection taken on such a thread to answering busy at once,
// until it is let go: then it waits locks out again.
class WaitingRefused {
 public:
  WaitingRefused() = default;
  explicit WaitingRefused(sqlite3* db) : db_(db) {}
  WaitingRefused(WaitingRefused&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  WaitingRefused& operator=(WaitingRefused&&) = delete;
  WaitingRefused(const WaitingRefused&) = delete;
  ~WaitingRefused();

 private:
  sqlite3* db_ = nullptr;
};

// For a connection about to be used on this thread: refuses it waiting while
// a NoWaiting lives here, and else changes nothing.
WaitingRefused refuse_waiting_here(sqlite3* db);

}  // namespace quirel::db
