// The reading-mark table: what somebody marked while reading. Marks are about
// the writing, not writing, so they live outside the history log in a table
// where a mark can be changed and deleted for good.
//
// A book and a reading copy hold the same table, so the operations take a
// connection and never ask which kind of file it belongs to. The caller holds
// whatever lock guards that connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"
#include "db/sqlite.h"

namespace quirel {

// Fields in the order of the JSON keys, the columns and the upsert's
// parameters ?1 to ?15.
struct ReadMark {
  std::string id;
  std::string paragraph_id;
  std::string note;
  std::string by;    // column `who`; empty is the writer
  std::string pass;  // empty is the writer's own marking
  bool done = false;
  std::string at;
  std::int64_t at_seq = 0;
  std::string kind = "note";
  std::optional<std::int64_t> from;  // column `from_at`; none with `to` means the whole paragraph
  std::optional<std::int64_t> to;    // column `to_at`
  std::string quote;
  std::string text;
  std::string before;  // column `before_text`
  std::string after;   // column `after_text`

  bool operator==(const ReadMark&) const = default;
};

// Every mark, by at_seq and then in the order rows were first inserted. The
// first unreadable row fails the whole read.
Result<std::vector<ReadMark>> list_read_marks(db::Connection& db);

// Inserts the mark, or updates every column of an existing id except its
// time and its atSeq, which the first write fixed.
Status put_read_mark(db::Connection& db, const ReadMark& mark);

// Succeeds whether or not a row had that id.
Status delete_read_mark(db::Connection& db, const std::string& id);

// One row of the list's statement: a text column must hold text, and only
// from_at and to_at may be NULL.
Result<ReadMark> read_mark_from_row(const db::Statement& row);

// Reads a mark from its JSON object. A fault answers the JSON reader's
// description alone ("missing field `id`"); read_mark_arg wraps it.
Result<ReadMark> read_mark_json(const Json& value);

// One mark as its object, all fifteen keys in order, always present.
OrderedJson read_mark_json_value(const ReadMark& mark);
// The marks as a JSON array of such objects.
OrderedJson write_read_marks(const std::vector<ReadMark>& marks);
// Adds "marks" and the array as the next member of an answer being built.
void write_marks_field(OrderedJson& answer, const std::vector<ReadMark>& marks);

}  // namespace quirel
