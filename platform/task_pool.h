// The one process-wide pool that runs commands as tasks. Replies from tasks
// are marshalled back to the main loop by whoever answers them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quirel::platform {

class TaskPool {
 public:
  explicit TaskPool(std::size_t threads = 0);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Starts `work` on a pool thread and returns at once.
  void spawn(std::function<void()> work);
  // Starts `work` on a thread of its own, counted with the pool's tasks: for
  // work that may wait long on another program (a lock on a book), which on
  // a pool thread would keep every other task waiting once a few such waits
  // took all the threads.
  void spawn_apart(std::function<void()> work);
  // Blocks until every task spawned so far has finished.
  void wait_idle();

 private:
  void worker();
  std::mutex m_;
  std::condition_variable ready_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  std::size_t apart_ = 0;  // threads of their own still running
  std::condition_variable apart_done_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quirel::platform
