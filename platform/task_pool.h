// The one process-wide pool that runs commands as tasks, and the lanes that
// run one window's calls one after another. Replies from tasks are
// marshalled back to the main loop by whoever answers them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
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
  // Queues `work` behind everything queued before it in the same lane. A
  // lane runs its work one after another on one thread of its own, so work
  // that waits long on another program (a lock on a book) stops neither the
  // pool's tasks nor another lane; the thread is started when the lane gets
  // work and ends once it has had none for a moment, never one per work.
  void in_lane(const std::string& lane, std::function<void()> work);
  // Whether the lane has no work queued or running.
  bool lane_idle(const std::string& lane);
  // Blocks until every task and every lane's work given so far has finished.
  void wait_idle();

  // How long a lane's thread waits for more work before it ends: calls sent
  // one after another find it still there.
  static constexpr std::chrono::milliseconds kLaneLinger{2000};

 private:
  struct Lane {
    std::deque<std::function<void()>> work;
    bool has_thread = false;
    bool running = false;
    std::condition_variable wake;
  };
  void worker();
  void lane_worker(const std::string& name);
  void done_one();  // the caller holds m_

  std::mutex m_;
  std::condition_variable ready_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;  // tasks and lane work begun and not done
  std::map<std::string, Lane> lanes_;
  std::size_t lane_threads_ = 0;
  std::condition_variable lanes_gone_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quirel::platform
