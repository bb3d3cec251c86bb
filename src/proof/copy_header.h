// Reading a reading copy's header: the small record that says which book,
// which draft, for whom and when. Every operation on a copy opens it here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "db/sqlite.h"

namespace quirel::proof {

inline constexpr std::string_view kProofFormat = "quirel-proof";

// What a copy says about itself. A missing or unreadable value reads as ""
// (or 0), so a copy that names its format is always readable.
struct CopyHeader {
  std::string book_id;
  std::string title;
  std::string byline;
  std::string draft;
  std::string reader;
  std::string delivery;
  std::string made;
  std::int64_t at_seq = 0;
  std::int64_t marks = 0;  // rows in reading_marks
};

// The open copy and its header. The connection is read-write (marks are
// written through it) and belongs to the caller.
struct OpenCopy {
  db::Connection db;
  CopyHeader header;
};

// Opens the copy at `path` through the opening safety check and reads its
// header. Fails with "{path} not found.", the safety check's refusal, "Not a
// Quirel reading copy." (no format recorded) or "Not a reading copy — this file
// is a {format}.". Writes nothing and sets none of the file's own settings.
Result<OpenCopy> read(const std::string& path);

// A stored at_seq as a number: an optional sign and digits only, within the
// signed 64-bit range; 0 otherwise.
std::int64_t parse_at_seq(std::string_view text);

}  // namespace quirel::proof
