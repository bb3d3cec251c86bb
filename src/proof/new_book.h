// A reading copy's writing as the outline of a new book: a book of its own,
// never to be taken for the one the copy was cut from.
#pragma once

#include <string>

#include "book/records.h"
#include "base/error.h"

namespace quirel::proof {

// Reads the copy at `copy_path` (whatever its name) and answers its book with
// a new id, the copy's title, and every paragraph's parents emptied. The
// title is the header's when it holds anything besides white space, kept
// as it stands; otherwise the title read with the book ("Untitled" without
// one). The copy is only read, and closed before this answers.
Result<book::Book> new_book_from_copy(const std::string& copy_path);

// Whether the text holds nothing but Unicode white space (bytes that are not
// UTF-8 count as something).
bool only_white_space(std::string_view text);

}  // namespace quirel::proof
