// Reading a whole book out of an open book file (or a reading copy, whose
// outline tables have the same shape). Reads only; never writes or repairs.
#pragma once

#include "book/records.h"
#include "db/sqlite.h"

namespace quirel::book {

// The book's id and title from `meta`, then every chapter, scene and
// paragraph in reading order. Rows whose parent was not loaded are passed
// over; a column holding a value of the wrong type fails the whole load.
Result<Book> load_book(db::Connection& db);

}  // namespace quirel::book
