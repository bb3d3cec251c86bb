#include "commands/book_queue.h"

#include <chrono>

namespace quirel {

std::uint64_t BookQueues::book_of(const std::string& label) {
  std::lock_guard g(lock_);
  return queues_[label].book;
}

std::uint64_t BookQueues::next_book(const std::string& label) {
  std::lock_guard g(lock_);
  // Counted over every window, so no two books a window ever held share one.
  return queues_[label].book = ++books_;
}

void BookQueues::add(platform::TaskPool& pool, const std::string& label, Job job) {
  {
    std::lock_guard g(lock_);
    Queue& queue = queues_[label];
    if (queue.busy) {
      queue.waiting.push_back(std::move(job));
      return;
    }
    queue.busy = true;
  }
  start(pool, label, std::move(job));
}

void BookQueues::start(platform::TaskPool& pool, const std::string& label, Job job) {
  // Started from the job before it, while that job still counts as running,
  // so the pool is never seen idle with a call still queued.
  pool.spawn_apart([this, &pool, label, job = std::move(job)]() mutable {
    job(BookTurn([this, &pool, label] { pass(pool, label); }));
  });
}

void BookQueues::pass(platform::TaskPool& pool, const std::string& label) {
  Job next;
  {
    std::lock_guard g(lock_);
    Queue& queue = queues_[label];
    if (queue.waiting.empty()) {
      queue.busy = false;
      return;
    }
    next = std::move(queue.waiting.front());
    queue.waiting.pop_front();
  }
  start(pool, label, std::move(next));
}

void BookQueues::keep_book(const std::string& label, std::uint64_t failed, std::uint64_t kept) {
  std::lock_guard g(lock_);
  Queue& queue = queues_[label];
  // A later open or close has already started another book.
  if (queue.book == failed) queue.book = kept;
}

void BookQueues::leave(platform::TaskPool& pool, const std::string& label, std::function<void()> let_go) {
  {
    std::lock_guard g(lock_);
    ++leaving_[label];
  }
  add(pool, label, [this, label, let_go = std::move(let_go)](BookTurn) {
    let_go();
    {
      std::lock_guard g(lock_);
      if (--leaving_[label] == 0) leaving_.erase(label);
    }
    left_.notify_all();
  });
}

bool BookQueues::wait_left(const std::string& label) {
  std::unique_lock g(lock_);
  if (!leaving_.count(label)) return false;
  left_.wait_for(g, std::chrono::minutes(1), [&] { return !leaving_.count(label); });
  return true;
}

}  // namespace quirel
