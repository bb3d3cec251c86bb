#include "proof/copy_header.h"

#include <sys/stat.h>

#include <charconv>
#include <limits>

#include "base/files.h"
#include "db/book_file.h"

namespace quirel::proof {

std::int64_t parse_at_seq(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // The digits alone, read as a magnitude in place: an unsigned parse takes
  // no sign, so "+-7" and " 7" stop short of the end and read as 0.
  std::uint64_t magnitude = 0;
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(text.data(), last, magnitude);
  if (text.empty() || ec != std::errc() || end != last) return 0;
  // One more below zero than above it: the most negative value has no
  // positive twin, so it is made without negating.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) return magnitude <= kMax ? static_cast<std::int64_t>(magnitude) : 0;
  if (magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
  return magnitude <= kMax ? -static_cast<std::int64_t>(magnitude) : 0;
}

Result<OpenCopy> read(const std::string& path) {
  // A NUL would make the file calls name another file than the one checked.
  struct stat st {};
  if (has_nul(path) || ::stat(path.c_str(), &st) != 0) return Error::message(path + " not found.");
  // A pipe in the copy's place would hold the reading thread for ever.
  if (!S_ISREG(st.st_mode)) return Error::message("Not a Quirel reading copy.");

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
