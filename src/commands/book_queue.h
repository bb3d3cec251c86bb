// Each window's calls for its book, carried out one after another in the
// order they arrived, on one worker of the window's own. A call waits in its
// window's queue, not on a lock: the book's slot lock alone would let every
// call waiting on it take it in any order, and a close overtake the saves
// sent before it. Because every call that puts a book in the window or takes
// it out runs in the same queue as the calls on the book, each call meets
// the book the calls before it left, exactly as if each had been sent only
// once the one before it was answered. A call stuck on another program's
// lock holds up its own window alone: never the window's own thread, the
// pool's tasks (spelling, say) or another window's book.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "task_pool.h"

namespace quirel {

class BookQueues {
 public:
  // Queues `job` behind every call queued for the window before it.
  void add(platform::TaskPool& pool, const std::string& label, std::function<void()> job);
  // Whether the window has no call queued or running.
  bool idle(platform::TaskPool& pool, const std::string& label) { return pool.lane_idle(label); }
  // Work a call goes on with once done with the book (reading the world
  // file it names): queued behind the window's earlier such work, and
  // beside, not in front of, the calls queued for the book.
  void aside(platform::TaskPool& pool, const std::string& label, std::function<void()> job);

  // A window that has gone lets its book go with `let_go`, queued behind the
  // calls it sent before it went.
  void leave(platform::TaskPool& pool, const std::string& label, std::function<void()> let_go);
  // For a window `label` that has gone and not yet let its book go: waits
  // until it has (a minute at the most) and answers true. False at once for
  // any other window, and at once, or as soon as it goes, when the window
  // asking has gone too: it will never see the book, and the calls queued
  // behind it (its own let-go) must not wait on a window that waits on it.
  bool wait_left(const std::string& label, const std::string& asking);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, int> leaving_;
};

}  // namespace quirel
