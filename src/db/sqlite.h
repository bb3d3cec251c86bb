// A thin RAII wrapper over SQLite: connection, statement, transaction.
// Every failure is an Error carrying the engine's own message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quirel::db {

class Statement;

// One open database connection; closed when the object goes.
class Connection {
 public:
  Connection() = default;
  Connection(Connection&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens `path` with the given SQLITE_OPEN_* flags and extended result codes,
  // through the named VFS (the engine's default when none).
  static Result<Connection> open(const std::string& path, int flags, const char* vfs = nullptr);

  // Runs one or more statements that return no rows.
  Status exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);

  // The engine's message for the connection's last failure, as an Error.
  Error last_error() const;
  std::int64_t changes() const;
  std::int64_t total_changes() const;
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;
  sqlite3* raw() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  explicit Connection(sqlite3* h) : h_(h) {}
  sqlite3* h_ = nullptr;
};

// A prepared statement. Parameters are 1-based, columns 0-based.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), s_(std::exchange(other.s_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind_null(int index);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind_blob(int index, const void* data, std::size_t size);

  // Steps once: true when a row is ready, false when done.
  Result<bool> step();
  // Steps to the end, for statements that return no rows.
  Status run();
  void reset();

  int column_count() const;
  int column_type(int col) const;  // SQLITE_INTEGER, SQLITE_TEXT, SQLITE_NULL, …
  bool is_null(int col) const { return column_type(col) == SQLITE_NULL; }
  std::string text(int col) const;
  // The text in place, good until the next step or reset: no copy.
  std::string_view text_view(int col) const;
  std::optional<std::string> optional_text(int col) const;
  std::int64_t int64(int col) const;
  double real(int col) const;
  std::string column_name(int col) const;

  // Strict readers: a value of another storage class is the layer's failure
  // "Invalid column type T at index: N, name: C".
  Error type_error(int col) const;
  Result<std::string> text_value(int col) const;
  Result<std::optional<std::string>> optional_text_value(int col) const;
  Result<std::int64_t> int_value(int col) const;
  Result<std::optional<std::int64_t>> optional_int_value(int col) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  sqlite3* db_ = nullptr;
  sqlite3_stmt* s_ = nullptr;
};

// Whether `error` is the engine's refusal of a file that another connection
// (another program, as a rule) held locked past the busy wait, rather than a
// fault of the file or of the statement. The one test every reader and
// writer of a book, a reading copy or a world file asks.
bool held_elsewhere(const Error& error);

// A failure met on the file at `path`, as the writer is told it: a lock held
// elsewhere past the wait is that file in use by another program, in the
// same words wherever it is met (never "database is locked", nor a damaged
// file); any other failure as it is.
Error refusal_on(const std::string& path, Error error);
template <class T>
Result<T> refusal_on(const std::string& path, Result<T> result) {
  if (result) return result;
  return refusal_on(path, std::move(result).error());
}

// BEGIN on construction; ROLLBACK unless commit() succeeded.
class Transaction {
 public:
  // `immediate` takes the write lock at once (BEGIN IMMEDIATE).
  static Result<Transaction> begin(Connection& db, bool immediate = true);
  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(Connection* db) : db_(db) {}
  Connection* db_ = nullptr;
};

}  // namespace quirel::db
