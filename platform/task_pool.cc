#include "task_pool.h"

#include <malloc.h>

#include <algorithm>
#include <memory>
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
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
  std::unique_lock lock(m_);
  apart_done_.wait(lock, [this] { return apart_ == 0; });
}

void TaskPool::spawn(std::function<void()> work) {
  {
    std::lock_guard lock(m_);
    queue_.push_back(std::move(work));
  }
  ready_.notify_one();
}

void TaskPool::spawn_apart(std::function<void()> work) {
  auto held = std::make_shared<std::function<void()>>(std::move(work));
  {
    std::lock_guard lock(m_);
    ++running_;
    ++apart_;
  }
  try {
    std::thread([this, held] {
      (*held)();
      // What the work captured goes before it counts as done, as in worker().
      *held = nullptr;
      std::lock_guard lock(m_);
      --running_;
      --apart_;
      if (queue_.empty() && running_ == 0) idle_.notify_all();
      apart_done_.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the work waits for a pool thread instead.
    {
      std::lock_guard lock(m_);
      --running_;
      --apart_;
    }
    spawn([held] { (*held)(); });
  }
}

void TaskPool::wait_idle() {
  std::unique_lock lock(m_);
  idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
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
      --running_;
      if (queue_.empty() && running_ == 0) idle_.notify_all();
    }
  }
}

}  // namespace quirel::platform
