// The book's world-link rows: when and where each scene happens in the
// connected world (`lore_scenes`), and which words of a paragraph point at a
// world entry or were declared not to (`lore_links`). They are labels, not
// writing: never in the history, changed and deleted outright. The caller
// holds the book's lock for the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_text.h"
#include "db/sqlite.h"

namespace quirel::world {

// A moment on one world's clock, in seconds from its Year 1.
struct When {
  std::string world;
  std::int64_t at = 0;
  std::string precision;
  std::optional<std::string> calendar;  // none: the world's first calendar
};

struct SceneLore {
  std::string scene_id;
  std::optional<When> date;
  std::optional<When> end;
  std::string place_id;
};

// A `when` as the page sends it: the count still as received.
struct WhenArg {
  std::string world;
  std::string at;
  std::string precision;
  std::optional<std::string> calendar;
};

struct SceneLoreArg {
  std::string scene_id;
  std::optional<WhenArg> date;
  std::optional<WhenArg> end;
  std::string place_id;
};

struct LoreLink {
  std::string id;
  std::string paragraph_id;
  std::string entry_id;
  std::string how;
  std::optional<std::int64_t> from;  // column from_at
  std::optional<std::int64_t> to;    // column to_at
  std::string quote;
  std::string before;  // column before_text
  std::string after;   // column after_text
  std::string at;

  bool operator==(const LoreLink&) const = default;
};

// Readers of the page's JSON. A fault answers the reader's explanation alone;
// the command wraps it in the bridge's refusal.
Result<SceneLoreArg> scene_lore_json(const Json& value);
Result<LoreLink> lore_link_json(const Json& value);

// The four keys always, `at` as canonical decimal text, `calendar` null
// when there is none.
OrderedJson when_json(const std::optional<When>& when);
OrderedJson scene_lore_json_value(const SceneLore& scene);
OrderedJson lore_link_json_value(const LoreLink& link);

// A signed 64-bit decimal: white space at the ends trimmed, one optional
// sign, ASCII digits. Anything else is "“{at}” is not a valid date." with the
// text as received.
Result<std::int64_t> parse_when_at(std::string_view at);

// Makes both tables and their indexes when missing and adds the calendar
// columns to an older `lore_scenes`. Writes only; no enclosing transaction,
// so a failure may leave the tables made for the next write to complete.
Status ensure_lore_tables(db::Connection& db);

Result<bool> table_exists(db::Connection& db, std::string_view table);

// `column` when lore_scenes has it, else "NULL AS column".
Result<std::string> lore_scene_column_or_null(db::Connection& db, std::string_view column);

// None unless world and at are both present; NULL precision reads "day",
// an empty or NULL calendar reads none.
std::optional<When> when_from_columns(std::optional<std::string> world, std::optional<std::int64_t> at,
                                      std::optional<std::string> precision, std::optional<std::string> calendar,
                                      std::string_view default_precision = "day");

// Rows of the scene and link queries; a value of the wrong storage class or
// text that is not UTF-8 fails the row.
Result<SceneLore> scene_lore_from_row(const db::Statement& row);
Result<LoreLink> lore_link_from_row(const db::Statement& row);

// Strict column readers shared with the world file's reader: TEXT in valid
// UTF-8 (or NULL where optional), INTEGER (or NULL where optional).
Result<std::string> strict_text(const db::Statement& row, int col);
// The same text in place, good until the row is stepped.
Result<std::string_view> strict_text_view(const db::Statement& row, int col);
Result<std::optional<std::string>> strict_optional_text(const db::Statement& row, int col);

// The checks a scene write passes before the book is looked for, in order:
// "Scene has no ID." (the id untrimmed), "Set a start date before an end
// date.", the start's count, the end's count; the place comes back trimmed.
Result<SceneLore> checked_scene(const SceneLoreArg& scene);

// Every scene row; none when the table is missing.
Result<std::vector<SceneLore>> read_scene_lore(db::Connection& db);
// Makes the tables, then replaces the scene's whole row, or deletes it when
// the scene has neither a start nor a place.
Status write_scene_lore(db::Connection& db, const SceneLore& scene);

// Every link in the order first written; none when the table is missing.
Result<std::vector<LoreLink>> read_lore_links(db::Connection& db);
// "Link has no ID or paragraph.", "Unknown link type: “{how}”.", then the
// tables and the upsert, which keeps a known id's `at` and rowid.
Status put_lore_link(db::Connection& db, const LoreLink& link);
// Makes no table; an unknown id is no failure.
Status drop_lore_link(db::Connection& db, const std::string& id);

}  // namespace quirel::world
