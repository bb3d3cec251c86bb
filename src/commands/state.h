// The native side's memory of what each window holds: its book connection,
// the book it was given and has open, what a launch asked it to show, and the
// system-wide book lock it owns. Every entry is keyed by the window's label.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "book/target_path.h"
#include "book_lock.h"
#include "db/no_waiting.h"
#include "db/sqlite.h"

namespace quirel::platform {
class WindowShell;
}

namespace quirel {

// A lock over the window's optional connection to its book. Shared: the table
// holds one reference and every command working on the book holds another.
struct BookSlot {
  std::mutex lock;
  std::optional<db::Connection> connection;
  // The file the connection is to, as the window asked for it: what a
  // refusal names.
  std::string path;
};

// A file named on the command line or by a second launch.
struct LaunchRecord {
  std::string path;
  std::string kind;  // "book" or "proof"
};

struct OpenBook {
  std::string path;
  std::string book_id;
};

struct HeldLock {
  std::string path;
  platform::BookLock handle;
};

// A book opened for a window before its page asked for it; the opening code
// alone knows what it holds.
struct EarlyBook;

// The window-books group: four tables under one lock.
struct WindowBooks {
  std::map<std::string, OpenBook> open_books;
  std::map<std::string, std::string> assigned_books;
  std::map<std::string, LaunchRecord> launch_records;
  std::map<std::string, std::string> wanted_scenes;
};

// The window's slot, locked, for the whole of a command's database work. The
// slot stays alive while the command holds it even if the window goes.
class BookGuard {
 public:
  BookGuard(std::shared_ptr<BookSlot> slot, std::unique_lock<std::mutex> lock)
      : slot_(std::move(slot)), lock_(std::move(lock)), waiting_(db::refuse_waiting_here(slot_->connection->raw())) {}
  db::Connection& db() { return *slot_->connection; }
  const std::string& path() const { return slot_->path; }
  BookSlot& slot() { return *slot_; }

 private:
  std::shared_ptr<BookSlot> slot_;
  std::unique_lock<std::mutex> lock_;
  // Let go first, while the slot is still locked.
  db::WaitingRefused waiting_;
};

class Open {
 public:
  // The calling window's locked slot with its connection, or "No book open."
  // when it has none.
  Result<BookGuard> with_book(const std::string& label);

  // Records `path` as the window's assigned book unless another window holds
  // the same file; then answers that window's label and records nothing.
  std::optional<std::string> assign_book(const std::string& label, const std::string& path);
  void unassign_book(const std::string& label);
  std::optional<std::string> window_of_book(const std::string& path,
                                            const std::optional<std::string>& skip = std::nullopt);
  std::optional<std::string> window_book_path(const std::string& label);
  void set_launch_record(const std::string& label, LaunchRecord record);
  void set_wanted_scene(const std::string& label, std::string scene);
  std::optional<LaunchRecord> take_launch_record(const std::string& label);
  std::optional<std::string> take_wanted_scene(const std::string& label);
  // Removes the window from every table; the book lock is released at once.
  void forget_window(const std::string& label);

  // The book opened early for the window, held until taken once; what is not
  // taken is let go with the window.
  void set_early_book(const std::string& label, std::shared_ptr<EarlyBook> early);
  std::shared_ptr<EarlyBook> take_early_book(const std::string& label);

  // Direct access for the commands that store several tables in steps; each
  // caller takes one lock at a time.
  template <class F>
  auto books(F&& f) {
    std::lock_guard g(books_lock_);
    return f(books_);
  }
  template <class F>
  auto slots(F&& f) {
    std::lock_guard g(slots_lock_);
    return f(slots_);
  }
  template <class F>
  auto locks(F&& f) {
    std::lock_guard g(locks_lock_);
    return f(locks_);
  }

 private:
  std::mutex slots_lock_;
  std::map<std::string, std::shared_ptr<BookSlot>> slots_;
  std::mutex books_lock_;
  WindowBooks books_;
  std::mutex locks_lock_;
  std::map<std::string, HeldLock> locks_;
  std::mutex early_lock_;
  std::map<std::string, std::shared_ptr<EarlyBook>> early_;
};

// The scan shared by assign_book and window_of_book; the caller holds the
// window-books lock. Walks open_books, then assigned_books.
std::optional<std::string> find_window_of_book(const WindowBooks& tables, const std::string& path,
                                               const std::optional<std::string>& skip);

// Removes the label's entry from one table and hands back its value.
template <class Table>
std::optional<typename Table::mapped_type> remove_window_slot(Table& table, const std::string& label) {
  auto it = table.find(label);
  if (it == table.end()) return std::nullopt;
  auto value = std::move(it->second);
  table.erase(it);
  return value;
}

Error already_open_error();

// Refuses a path that is the same file as a book any window has open or was
// given, the calling window included.
Status refuse_open_target(Open& open, const std::string& path);

// Brings a window forward through the window shell; nothing when it is gone.
void focus_window(platform::WindowShell& shell, const std::string& label);

// The reading copy each window was last shown; never emptied.
class Reading {
 public:
  void set(const std::string& label, std::string path);
  std::optional<std::string> get(const std::string& label);

 private:
  std::mutex lock_;
  std::map<std::string, std::string> copies_;
};

// The file the last successful export wrote, for the whole process.
class LastExport {
 public:
  void set(std::string path);
  std::optional<std::string> get();

 private:
  std::mutex lock_;
  std::optional<std::string> path_;
};

}  // namespace quirel
