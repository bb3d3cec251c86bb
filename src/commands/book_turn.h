// A call's turn at its window's book. Whoever holds the turn has the book to
// itself; letting it go (at the latest when the turn is destroyed) starts the
// next call that window sent for its book.
#pragma once

#include <functional>
#include <utility>

namespace quirel {

class BookTurn {
 public:
  BookTurn() = default;
  explicit BookTurn(std::function<void()> pass) : pass_(std::move(pass)) {}
  BookTurn(BookTurn&& other) noexcept : pass_(std::exchange(other.pass_, nullptr)) {}
  BookTurn& operator=(BookTurn&& other) noexcept {
    if (this != &other) {
      pass();
      pass_ = std::exchange(other.pass_, nullptr);
    }
    return *this;
  }
  BookTurn(const BookTurn&) = delete;
  BookTurn& operator=(const BookTurn&) = delete;
  ~BookTurn() { pass(); }

  // Hands the book on. A command done with the book before it is done (one
  // that goes on to read a world file, say) passes early, so the calls
  // behind it need not wait for work that is not the book's.
  void pass() {
    if (auto next = std::exchange(pass_, nullptr)) next();
  }

 private:
  std::function<void()> pass_;
};

}  // namespace quirel
