// Each window's calls for its book, carried out one after another in the
// order they arrived. A call waits in its window's queue, not on a lock: the
// book's slot lock alone would let every call waiting on it take it in any
// order, and a close overtake the saves sent before it. A call that waits
// holds no thread; the one whose turn it is runs on the task pool, so a call
// stuck on another program's lock never stops the window's own thread.
#pragma once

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

 private:
  struct Queue {
    std::deque<Job> waiting;
    bool busy = false;  // a job holds the turn
    std::uint64_t book = 0;
  };
  void start(platform::TaskPool& pool, const std::string& label, Job job);
  void pass(platform::TaskPool& pool, const std::string& label);

  std::mutex lock_;
  // Kept for the life of the process (labels are never reused), so a late
  // call for a window that has gone still finds the book it was sent for.
  std::map<std::string, Queue> queues_;
  std::uint64_t books_ = 0;
};

}  // namespace quirel
