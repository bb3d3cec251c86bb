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
#include "db/sqlite.h"

namespace quirel {

struct Draft {
  std::int64_t seq = 0;
  std::string name;
  std::string at;
};

struct LogHead {
  std::int64_t last_seq = 0;
  // Paragraph id → the ids it grew from, in the order last made.
  std::vector<std::pair<std::string, std::vector<std::string>>> parents;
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

// The `parents` member of a stored history entry when the entry is JSON and
// the member a list of texts (a later member replacing an earlier one); the
// empty list otherwise.
std::vector<std::string> entry_parents(std::string_view entry);

// Runs the queries of the head on one connection.
Result<LogHead> log_head(db::Connection& db);

// {lastSeq, parents, chapters, scenes, starred, drafts, unsettled, removed, shape}, in order.
OrderedJson log_head_json(LogHead&& head);

}  // namespace quirel
