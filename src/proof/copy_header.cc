#include "proof/copy_header.h"

#include <sys/stat.h>

#include <charconv>

#include "db/book_file.h"

namespace quirel::proof {

std::int64_t parse_at_seq(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
  }
  // Parse with the sign attached so that the most negative value fits.
  std::string digits = negative ? "-" + std::string(text) : std::string(text);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

Result<OpenCopy> read(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error::message(path + " not found.");

  QUIREL_ASSIGN(db::Connection conn, db::check_book_file_kind(path));
  auto format = db::meta_value(conn, "format");
  if (!format) return Error::message("Not a Quirel reading copy.");
  if (*format != kProofFormat) return Error::message("Not a reading copy — this file is a " + *format + ".");

  OpenCopy copy;
  CopyHeader& h = copy.header;
  if (auto count = conn.prepare("SELECT COUNT(*) FROM reading_marks")) {
    auto row = count->step();
    if (row && *row) h.marks = count->int64(0);
  }
  auto text = [&](std::string_view key) { return db::meta_value(conn, key).value_or(""); };
  h.book_id = text("book_id");
  h.title = text("title");
  h.byline = text("byline");
  h.draft = text("draft");
  h.reader = text("reader");
  h.delivery = text("delivery");
  h.at_seq = parse_at_seq(text("at_seq"));
  h.made = text("made");
  copy.db = std::move(conn);
  return copy;
}

}  // namespace quirel::proof
