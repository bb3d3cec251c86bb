#include "commands/book_queue.h"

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
  pool.spawn([this, &pool, label, job = std::move(job)]() mutable {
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

}  // namespace quirel
