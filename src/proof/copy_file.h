// Writing a reading copy: the book's text as it stood at one draft, with no
// history, and the header that says which book, which draft, for whom and
// when. The file is made as a new book is, then cut down.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "book/records.h"
#include "base/error.h"

namespace quirel::proof {

// What the writer says about a copy beside the book itself.
struct CopyLabels {
  std::string reader;
  std::string draft;
  std::string byline;
  std::int64_t at_seq = 0;
};

// A moment in UTC as the copy records it: to the second, then a fraction of
// 3, 6 or 9 digits only when it is not zero, then "+00:00".
std::string made_text(std::chrono::system_clock::time_point when);

// Writes the whole copy at `path`, where nothing exists yet: the book's
// tables without a log, the text rows in one transaction (parents emptied,
// no word targets), then the ten header rows. Answers the new delivery id.
// A failure leaves the file as far as it got; the caller removes it.
Result<std::string> write_copy_file(const std::string& path, const book::Book& book, const CopyLabels& labels,
                                    std::chrono::system_clock::time_point made);

}  // namespace quirel::proof
