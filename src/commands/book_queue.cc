#include "commands/book_queue.h"

#include <chrono>

namespace quirel {

void BookQueues::add(platform::TaskPool& pool, const std::string& label, std::function<void()> job) {
  pool.in_lane(label, std::move(job));
}

void BookQueues::aside(platform::TaskPool& pool, const std::string& label, std::function<void()> job) {
  // No window label holds a newline.
  pool.in_lane(label + "\nbeside its book", std::move(job));
}

void BookQueues::leave(platform::TaskPool& pool, const std::string& label, std::function<void()> let_go) {
  {
    std::lock_guard g(lock_);
    ++leaving_[label];
  }
  // A call of this window waiting for another window wakes to find its own
  // window gone.
  changed_.notify_all();
  add(pool, label, [this, label, let_go = std::move(let_go)] {
    let_go();
    {
      std::lock_guard g(lock_);
      if (--leaving_[label] == 0) leaving_.erase(label);
    }
    changed_.notify_all();
  });
}

bool BookQueues::wait_left(const std::string& label, const std::string& asking) {
  std::unique_lock g(lock_);
  if (!leaving_.count(label)) return false;
  changed_.wait_for(g, std::chrono::minutes(1), [&] { return !leaving_.count(label) || leaving_.count(asking); });
  return !leaving_.count(label);
}

}  // namespace quirel
