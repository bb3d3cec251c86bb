/*
 * Builds each error's whole text when the error is made, so a numeric code survives only as part
 * of the sentence.
 */
#include "base/error.h"

#include <cstdio>
#include <cstring>

namespace quirel {

Error Error::sqlite(std::string text) { return Error(Kind::Sqlite, std::move(text)); }

Error Error::io(int code) {
  return Error(Kind::Io, std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

Error Error::io(const std::error_code& code) {
  // Values of these two categories are errno numbers, which strerror can name; a 2 from another
  // category would wrongly read as a missing file.
  if (code.category() == std::system_category() || code.category() == std::generic_category()) return io(code.value());
  return io_text(code.message());
}

Error Error::io_text(std::string description) { return Error(Kind::Io, std::move(description)); }

Error Error::json(std::string message, std::optional<std::pair<std::size_t, std::size_t>> line_column) {
  if (line_column) {
    message += " at line " + std::to_string(line_column->first) + " column " + std::to_string(line_column->second);
  }
  return Error(Kind::Json, std::move(message));
}

Error Error::windows(std::uint32_t code, std::string description) {
  // "0x", eight digits and the NUL take 11 bytes. Code 5 gives 0x00000005, which stands alone when
  // there is no description.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  if (description.empty()) return Error(Kind::Windows, hex);
  return Error(Kind::Windows, description + " (" + hex + ")");
}

Error Error::message(std::string text) { return Error(Kind::Message, std::move(text)); }

}  // namespace quirel
