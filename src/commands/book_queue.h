// Each window's calls for its book, carried out one after another in the
// order they arrived. A call waits in its window's queue, not on a lock: the
// book's slot lock alone would let every call waiting on it take it in any
// order, and a close overtake the saves sent before it. A call that waits
// holds no thread; the one whose turn it is runs on a thread of its own, so a
// call stuck on another program's lock never stops the window's own thread,
// the pool's tasks (spelling, say) or another window's book.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "commands/book_turn.h"
#include "task_pool.h"

namespace quirel {

class BookQueues {
 public:
  using Job = std::function<void(BookTurn)>;

  // The book a call arriving now from the window is for: the one the calls
  // queued before it leave there. Asked on the main thread, in arrival order.
  std::uint64_t book_of(const std::string& label);
  // The same for a call that puts a book in the window or takes it out: it
  // and every call after it are for a book no call before it was for.
  std::uint64_t next_book(const std::string& label);

  // Queues `job` behind every call queued for the window before it. It runs
  // on `pool` with its turn, once the call before it has let its turn go.
  void add(platform::TaskPool& pool, const std::string& label, Job job);

  // The open that made `failed` the window's book did not open it and left
  // the window `kept`: the calls that arrive from now on are for that one
  // (those sent after the open and before its refusal stay refused).
  void keep_book(const std::string& label, std::uint64_t failed, std::uint64_t kept);

  // A window that has gone lets its book go with `let_go`, queued behind the
  // calls it sent before it went.
  void leave(platform::TaskPool& pool, const std::string& label, std::function<void()> let_go);
  // For a window that has gone, waits until it has let its book go (a
  // minute at the most) and answers true; false at once for any other.
  bool wait_left(const std::string& label);

 private:
  struct Queue {
    std::deque<Job> waiting;
    bool busy = false;  // a job holds the turn
    std::uint64_t book = 0;
  };
  void start(platform::TaskPool& pool, const std::string& label, Job job);
  void pass(platform::TaskPool& pool, const std::string& label);

  std::mutex lock_;
  std::condition_variable left_;
  std::map<std::string, int> leaving_;
  // Kept for the life of the process (labels are never reused), so a late
  // call for a window that has gone still finds the book it was sent for.
  std::map<std::string, Queue> queues_;
  std::uint64_t books_ = 0;
};

}  // namespace quirel
