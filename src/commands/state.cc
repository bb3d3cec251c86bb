/*
 * Keeps what each window holds in tables keyed by the window's label, behind four separate
 * mutexes: slots, books, locks and early books. No function here takes one table lock while
 * holding another, which rules out a deadlock between them. Commands reach a database through
 * with_book, whose guard keeps the slot locked until it is dropped. Launch records, wanted scenes
 * and early books are handed over once, by removal, and forget_window clears whatever a window
 * leaves behind. Reading and LastExport stand apart, each with its own lock.
 */
#include "commands/state.h"

#include "base/text.h"
#include "window_shell.h"

namespace quirel {

// Locks in two steps. The table lock is held just long enough to copy the shared pointer, then
// released before the wait for the slot, so a long command on one window's book does not hold up
// lookups for the others. The copy keeps the slot alive if the window is forgotten meanwhile.
Result<BookGuard> Open::with_book(const std::string& label) {
  std::shared_ptr<BookSlot> slot;
  {
    std::lock_guard g(slots_lock_);
    auto it = slots_.find(label);
    if (it == slots_.end()) return Error::message("No book open.");
    slot = it->second;
  }
  std::unique_lock lock(slot->lock);
  // Tested only once the slot is locked, since the connection may change until then. BookGuard's
  // constructor dereferences it, so an empty one must not get past here.
  if (!slot->connection || !*slot->connection) return Error::message("No book open.");
  return BookGuard(std::move(slot), std::move(lock));
}

// The tables are keyed by label, so finding a path takes a walk, comparing with same_file and not
// as plain strings. With skip set to "a", a file held by window "a" alone gives nullopt.
std::optional<std::string> find_window_of_book(const WindowBooks& tables, const std::string& path,
                                               const std::optional<std::string>& skip) {
  for (const auto& [label, book] : tables.open_books) {
    if (skip && label == *skip) continue;
    if (same_file(book.path, path)) return label;
  }
  for (const auto& [label, assigned] : tables.assigned_books) {
    if (skip && label == *skip) continue;
    if (same_file(assigned, path)) return label;
  }
  return std::nullopt;
}

// The search and the write share one hold of the lock, so two windows cannot both claim the same
// file. It calls the free function because window_of_book would lock the same non-recursive mutex
// again. Skipping its own label lets a window be assigned its book anew.
std::optional<std::string> Open::assign_book(const std::string& label, const std::string& path) {
  std::lock_guard g(books_lock_);
  if (auto other = find_window_of_book(books_, path, label)) return other;
  books_.assigned_books[label] = path;
  return std::nullopt;
}

void Open::unassign_book(const std::string& label) {
  std::lock_guard g(books_lock_);
  books_.assigned_books.erase(label);
}

std::optional<std::string> Open::window_of_book(const std::string& path, const std::optional<std::string>& skip) {
  std::lock_guard g(books_lock_);
  return find_window_of_book(books_, path, skip);
}

// Looks at open books alone: a window that has been assigned a book but has not opened it gets
// nullopt.
std::optional<std::string> Open::window_book_path(const std::string& label) {
  std::lock_guard g(books_lock_);
  auto it = books_.open_books.find(label);
  if (it == books_.open_books.end()) return std::nullopt;
  return it->second.path;
}

// Replaces a record the window has not taken yet; only the latest is kept.
void Open::set_launch_record(const std::string& label, LaunchRecord record) {
  std::lock_guard g(books_lock_);
  books_.launch_records[label] = std::move(record);
}

void Open::set_wanted_scene(const std::string& label, std::string scene) {
  std::lock_guard g(books_lock_);
  books_.wanted_scenes[label] = std::move(scene);
}

// Found and removed under one lock, so of two callers only one gets the record.
std::optional<LaunchRecord> Open::take_launch_record(const std::string& label) {
  std::lock_guard g(books_lock_);
  return remove_window_slot(books_.launch_records, label);
}

std::optional<std::string> Open::take_wanted_scene(const std::string& label) {
  std::lock_guard g(books_lock_);
  return remove_window_slot(books_.wanted_scenes, label);
}

void Open::set_early_book(const std::string& label, std::shared_ptr<EarlyBook> early) {
  std::lock_guard g(early_lock_);
  early_[label] = std::move(early);
}

std::shared_ptr<EarlyBook> Open::take_early_book(const std::string& label) {
  std::lock_guard g(early_lock_);
  // A label with no entry becomes a null pointer, so callers have one empty case to test.
  return remove_window_slot(early_, label).value_or(nullptr);
}

void Open::forget_window(const std::string& label) {
  // Let go outside the table's lock: the early book may still be opening.
  auto early = take_early_book(label);
  {
    // A command still working on the slot keeps it; its connection closes
    // when that command lets go.
    std::lock_guard g(slots_lock_);
    remove_window_slot(slots_, label);
  }
  {
    std::lock_guard g(locks_lock_);
    remove_window_slot(locks_, label);
  }
  // Declared after `early`, so this lock is released first on return and the early book is let go
  // with no table lock held.
  std::lock_guard g(books_lock_);
  remove_window_slot(books_.open_books, label);
  remove_window_slot(books_.assigned_books, label);
  remove_window_slot(books_.launch_records, label);
  remove_window_slot(books_.wanted_scenes, label);
}

Error already_open_error() { return Error::message("Book is already open in another window."); }

// The lock is released before the answer is used and nothing is reserved, so this holds only for
// the moment of asking; assign_book is what claims a path.
Status refuse_open_target(Open& open, const std::string& path) {
  if (open.window_of_book(path)) return Error::message("That book is open. Choose another name.");
  return {};
}

void focus_window(platform::WindowShell& shell, const std::string& label) {
  if (shell.has_window(label)) shell.focus(label);
}

void Reading::set(const std::string& label, std::string path) {
  std::lock_guard g(lock_);
  copies_[label] = std::move(path);
}

std::optional<std::string> Reading::get(const std::string& label) {
  std::lock_guard g(lock_);
  auto it = copies_.find(label);
  if (it == copies_.end()) return std::nullopt;
  return it->second;
}

void LastExport::set(std::string path) {
  std::lock_guard g(lock_);
  path_ = std::move(path);
}

// Hands back a copy made under the lock, empty until the first set.
std::optional<std::string> LastExport::get() {
  std::lock_guard g(lock_);
  return path_;
}

}  // namespace quirel
