// Each paragraph's parents, as its last `paragraph.created` entry names
// them: one member of the log head per paragraph the log ever made.
//
// Reading them from the whole log would cost every creation ever logged, so
// they are kept beside the log with its outline (log_outline.h), and opening
// reads only the creations logged after.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_text.h"
#include "db/sqlite.h"

namespace quirel::book {

// Paragraph id → the ids it grew from, in the order last made.
using LogParents = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The `parents` member of a stored history entry when the entry is JSON and
// the member a list of texts (a later member replacing an earlier one); the
// empty list otherwise.
std::vector<std::string> entry_parents(std::string_view entry);

// `parents` as they stood at `after`, brought forward by the creations the
// log holds after it (from the start when `after` is 0).
Status read_log_parents(db::Connection& db, std::int64_t after, LogParents& parents);

// [[id, [ids]], ...], in order; and back, false for anything else.
Json log_parents_json(const LogParents& parents);
bool read_log_parents_json(const Json& value, LogParents& parents);

}  // namespace quirel::book
