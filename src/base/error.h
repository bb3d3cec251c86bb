// The error value of every native command. It crosses to the page as its text
// alone, so it carries no code for the page to interpret.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace quirel {

class Error {
 public:
  enum class Kind { Sqlite, Io, Json, Windows, Message };

  // The storage layer's own text for a failure (the engine's message).
  static Error sqlite(std::string text);
  // A file-system or process error: the system's sentence and its code.
  static Error io(int code);
  static Error io(const std::error_code& code);
  // An error without a system code shows its own description.
  static Error io_text(std::string description);
  // The JSON reader's message, with the place when it knows it.
  static Error json(std::string message, std::optional<std::pair<std::size_t, std::size_t>> line_column = {});
  // A platform failure of our own layer: description and a 32-bit code.
  static Error windows(std::uint32_t code, std::string description);
  // The program's own sentence, shown unchanged.
  static Error message(std::string text);

  Kind kind() const { return kind_; }
  // The text the page receives: nothing added before or after.
  const std::string& text() const { return text_; }

 private:
  Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

inline std::string error_text(const Error& e) { return e.text(); }

// A command result: a value or an Error. std::expected arrives with C++23.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(std::move(error)) {}  // NOLINT

  bool ok() const { return !e_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { return *e_; }
  Error&& error() && { return std::move(*e_); }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

}  // namespace quirel

#define QUIREL_CONCAT_INNER(a, b) a##b
#define QUIREL_CONCAT(a, b) QUIREL_CONCAT_INNER(a, b)

// Returns the error of a failed Status or Result from the enclosing function.
#define QUIREL_TRY(expr)                                            \
  do {                                                              \
    auto&& quirel_try_r = (expr);                                   \
    if (!quirel_try_r) return std::move(quirel_try_r).error();      \
  } while (0)

// Declares `lhs` from a Result's value, or returns its error.
#define QUIREL_ASSIGN(lhs, expr) QUIREL_ASSIGN_IMPL(QUIREL_CONCAT(quirel_r_, __LINE__), lhs, expr)
#define QUIREL_ASSIGN_IMPL(tmp, lhs, expr)          \
  auto tmp = (expr);                                \
  if (!tmp) return std::move(tmp).error();          \
  lhs = std::move(tmp).value()
