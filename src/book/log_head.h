// The head of a book's history that opening a book sends the page: one fact
// per thing that exists now, never the log's version texts, so that opening
// costs the same however long the history is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_text.h"
#include "book/log_parents.h"
#include "book/records.h"
#include "db/sqlite.h"

namespace quirel {

struct Draft {
  std::int64_t seq = 0;
  std::string name;
  std::string at;
};

struct LogHead {
  std::int64_t last_seq = 0;
  book::LogParents parents;
  std::vector<std::string> chapters;
  std::vector<std::string> scenes;
  std::vector<std::int64_t> starred;
  std::vector<Draft> drafts;
  std::vector<std::string> unsettled;
  // Paragraphs in the book whose last creation or removal in the log is the
  // removal: put back after a cut, and saved before their return was logged.
  std::vector<std::string> removed;
  // The outline the log replays to, titles included, so that opening can
  // bring the history level with an outline saved ahead of it (log_outline.h).
  OrderedJson shape;
};

using book::entry_parents;

// Runs the queries of the head on one connection. Given the book as its
// rows stand, an outline kept beside the log is trusted only where it agrees
// with them (log_outline.h).
Result<LogHead> log_head(db::Connection& db, const book::Book* book = nullptr);

// {lastSeq, parents, chapters, scenes, starred, drafts, unsettled, removed, shape}, in order.
OrderedJson log_head_json(LogHead&& head);

}  // namespace quirel
