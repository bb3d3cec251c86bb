#include "task_pool.h"

#include <malloc.h>

#include <algorithm>
#include <system_error>

namespace quirel::platform {

TaskPool::TaskPool(std::size_t threads) {
  // The workers share the main heap. A heap of their own grows a page at a
  // time and hands its pages back after each big answer (a whole world is
  // tens of megabytes of small objects), so every read paid for them again:
  // three times the work of building the answer itself.
  mallopt(M_ARENA_MAX, 1);
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { worker(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(m_);
    stopping_ = true;
    for (auto& [name, lane] : lanes_) lane.wake.notify_all();
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
  std::unique_lock lock(m_);
  lanes_gone_.wait(lock, [this] { return lane_threads_ == 0; });
}

void TaskPool::spawn(std::function<void()> work) {
  {
    std::lock_guard lock(m_);
    queue_.push_back(std::move(work));
  }
  ready_.notify_one();
}

void TaskPool::in_lane(const std::string& name, std::function<void()> work) {
  std::unique_lock lock(m_);
  // Counted from now, so the pool is never seen idle with work still queued.
  ++running_;
  Lane& lane = lanes_[name];
  lane.work.push_back(std::move(work));
  if (lane.has_thread) {
    lane.wake.notify_one();
    return;
  }
  lane.has_thread = true;
  ++lane_threads_;
  try {
    std::thread([this, name] { lane_worker(name); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: a pool thread carries the lane meanwhile.
    lock.unlock();
    spawn([this, name] { lane_worker(name); });
  }
}

void TaskPool::lane_worker(const std::string& name) {
  std::unique_lock lock(m_);
  for (;;) {
    Lane& lane = lanes_.at(name);
    if (lane.work.empty()) {
      lane.wake.wait_for(lock, kLaneLinger, [&] { return stopping_ || !lane.work.empty(); });
      if (lane.work.empty()) {
        lanes_.erase(name);
        --lane_threads_;
        lanes_gone_.notify_all();
        return;
      }
    }
    auto work = std::move(lane.work.front());
    lane.work.pop_front();
    lane.running = true;
    lock.unlock();
    work();
    // What the work captured goes before it counts as done, as in worker().
    work = nullptr;
    lock.lock();
    lanes_.at(name).running = false;
    done_one();
  }
}

void TaskPool::done_one() {
  --running_;
  if (queue_.empty() && running_ == 0) idle_.notify_all();
}

void TaskPool::wait_idle() {
  std::unique_lock lock(m_);
  idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

bool TaskPool::lane_idle(const std::string& name) {
  std::lock_guard lock(m_);
  auto it = lanes_.find(name);
  return it == lanes_.end() || (it->second.work.empty() && !it->second.running);
}

void TaskPool::worker() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(m_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    work();
    // What the task captured goes before it counts as done: whoever waits for
    // the pool to be idle finds what the task held (a book's lock) let go.
    work = nullptr;
    {
      std::lock_guard lock(m_);
      done_one();
    }
  }
}

}  // namespace quirel::platform
