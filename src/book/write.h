// The write path of a book's writing: one paragraph's live text, the whole
// outline, and the append-only history log. The native side never decides
// what changed; it stores what it is given and leaves equal rows unwritten.
#pragma once

#include <optional>
#include <string>

#include "book/records.h"
#include "db/sqlite.h"

namespace quirel::book {

// Stores one paragraph's text and emphasis (NULL for none). An id no row has
// changes nothing and is no failure: a save racing a removal is ordinary.
Status save_paragraph_text(db::Connection& db, const std::string& id, const std::string& text,
                           const std::optional<Json>& marks);

// Writes the whole outline as one transaction: changed and new rows are
// upserted by id (never deleted and inserted again), rows the outline no
// longer holds are deleted children first, and the log is left alone.
Status write_outline(db::Connection& db, const Book& book);

// Appends history entries as one transaction. An entry whose seq is taken by
// an equal entry (as JSON values) is a retry and adds nothing; a different
// one refuses the whole batch.
Status append(db::Connection& db, const Json& entries);

// The outline and the history entries that go with it, as one transaction:
// an act that changes the book and says so in its history is in the file
// whole or not at all. Refused as either of the two alone would refuse it.
Status write_together(db::Connection& db, const Book& book, const Json& entries);

}  // namespace quirel::book
