#include "db/migrate.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "db/book_file.h"
#include "db/rewrite_log.h"

namespace quirel::db {

namespace {

// The book's tables as they are first made. The comments stay in the file's
// catalogue, which the opening check reads, so they are written as a writer's
// notes would be, quotes and all; the check skips them.
constexpr std::string_view kSchemaScript = R"sql(
CREATE TABLE IF NOT EXISTS meta (
  k TEXT PRIMARY KEY, -- a label's name, such as 'title' or "book_id"
  v TEXT NOT NULL     -- always text: numbers are kept as decimal text
);
CREATE TABLE IF NOT EXISTS chapters (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL DEFAULT '', -- '' when the chapter has no name
  position INTEGER NOT NULL       -- order within the book, from 0
);
CREATE TABLE IF NOT EXISTS scenes (
  id TEXT PRIMARY KEY,
  chapter_id TEXT NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,     -- order within the chapter; a scene break is the seam between two scenes
  title TEXT NOT NULL DEFAULT '' -- most scenes go unnamed, as a reader sees them
);
CREATE INDEX IF NOT EXISTS idx_scenes_chapter ON scenes (chapter_id, position);
CREATE TABLE IF NOT EXISTS paragraphs (
  id TEXT PRIMARY KEY,
  scene_id TEXT NOT NULL REFERENCES scenes(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  text TEXT NOT NULL DEFAULT '',      -- the writer's words as plain text, so any SQLite tool can read them back
  parents TEXT NOT NULL DEFAULT '[]', -- JSON list of the ids this paragraph grew from
  marks TEXT                          -- emphasis as JSON ranges; NULL for a plain paragraph
);
CREATE TABLE IF NOT EXISTS log (
  seq INTEGER PRIMARY KEY, -- the history's only order
  at TEXT NOT NULL,        -- copied out of the entry, as are kind and paragraph_id
  kind TEXT NOT NULL,
  paragraph_id TEXT,       -- the entry's id when it's about one paragraph
  entry TEXT NOT NULL      -- the whole entry as JSON; rows are only ever appended
);
CREATE TABLE IF NOT EXISTS reading_marks (
  id TEXT PRIMARY KEY,
  paragraph_id TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  who TEXT NOT NULL DEFAULT '',  -- '' is the writer; a reader's name comes back with a copy's marks
  pass TEXT NOT NULL DEFAULT '', -- which read-through the mark came from
  done INTEGER NOT NULL DEFAULT 0,
  at TEXT NOT NULL,
  at_seq INTEGER NOT NULL DEFAULT 0 -- the log's last seq when the mark was made
);
CREATE INDEX IF NOT EXISTS idx_reading_marks_paragraph ON reading_marks (paragraph_id);
)sql";

bool has(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// ALTER TABLE takes names as text, so they must be plain identifiers.
bool plain_name(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// A column that must hold a value: NULL is the database layer's failure.
Result<std::string> required_text(const Statement& st, int col) {
  if (st.is_null(col)) {
    return st.type_error(col);
  }
  return st.text(col);
}

std::string optional_or_empty(const Statement& st, int col) { return st.is_null(col) ? std::string() : st.text(col); }

// Reading marks that older programs kept as history entries become rows of
// reading_marks. It runs only while that table is empty, so a book whose
// marks were all deleted gets back the ones its log still leaves.
Status marks_left_the_log(Connection& db) {
  {
    QUIREL_ASSIGN(Statement count, db.prepare("SELECT COUNT(*) FROM reading_marks"));
    QUIREL_ASSIGN(bool row, count.step());
    if (row && count.int64(0) > 0) return {};
  }
  struct Mark {
    std::string id, paragraph, note, at;
    std::int64_t seq;
  };
  std::vector<Mark> marks;
  bool any = false;
  {
    // json_extract fails the whole statement on one damaged entry; such an
    // entry is skipped instead, as every history read skips it.
    QUIREL_ASSIGN(Statement st,
                  db.prepare("SELECT seq, at, kind, json_extract(entry, '$.id'), json_extract(entry, '$.mark'), "
                             "json_extract(entry, '$.paragraph'), json_extract(entry, '$.note') FROM log "
                             "WHERE kind IN ('read.marked', 'read.noted', 'read.cleared') AND json_valid(entry) "
                             "ORDER BY seq"));
    for (;;) {
      QUIREL_ASSIGN(bool row, st.step());
      if (!row) break;
      any = true;
      std::int64_t seq = st.int64(0);
      std::string at = st.text(1);
      std::string kind = st.text(2);
      std::optional<std::string> mark = st.optional_text(4);
      if (kind == "read.marked") {
        marks.push_back({optional_or_empty(st, 3), optional_or_empty(st, 5), optional_or_empty(st, 6), at, seq});
      } else if (kind == "read.noted") {
        if (!mark) continue;
        auto it = std::find_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.id == *mark; });
        if (it != marks.end()) it->note = optional_or_empty(st, 6);
      } else if (mark) {  // read.cleared
        std::erase_if(marks, [&](const Mark& m) { return m.id == *mark; });
      }
    }
  }
  if (!any) return {};
  QUIREL_ASSIGN(Statement put, db.prepare("INSERT OR IGNORE INTO reading_marks (id, paragraph_id, note, who, pass, "
                                          "done, at, at_seq) VALUES (?1, ?2, ?3, '', '', 0, ?4, ?5)"));
  for (const Mark& m : marks) {
    put.reset();
    put.bind(1, m.id).bind(2, m.paragraph).bind(3, m.note).bind(4, m.at).bind(5, m.seq);
    QUIREL_TRY(put.run());
  }
  return {};
}

// The chapter-based layout (paragraphs belonging to chapters, a scene break
// as a paragraph row of kind "break") rebuilt into scenes, with the log
// rewritten to match, inside the migration's transaction.
Status rebuild_into_scenes(Connection& db) {
  QUIREL_ASSIGN(auto old_columns, table_column_names(db, "paragraphs"));
  const std::string kind_expr = has(old_columns, "kind") ? "kind" : "'text'";
  const std::string title_expr = has(old_columns, "title") ? "COALESCE(title, '')" : "''";

  struct OldRow {
    std::string id, chapter, text, parents, kind, title;
  };
  std::vector<OldRow> rows;
  {
    // Both expressions are fixed text chosen above, never read from the file.
    QUIREL_ASSIGN(Statement st, db.prepare("SELECT id, chapter_id, text, parents, " + kind_expr + ", " + title_expr +
                                           " FROM paragraphs ORDER BY chapter_id, position, rowid"));
    for (;;) {
      QUIREL_ASSIGN(bool more, st.step());
      if (!more) break;
      OldRow row;
      QUIREL_ASSIGN(row.id, required_text(st, 0));
      QUIREL_ASSIGN(row.chapter, required_text(st, 1));
      QUIREL_ASSIGN(row.text, required_text(st, 2));
      QUIREL_ASSIGN(row.parents, required_text(st, 3));
      QUIREL_ASSIGN(row.kind, required_text(st, 4));
      QUIREL_ASSIGN(row.title, required_text(st, 5));
      rows.push_back(std::move(row));
    }
  }

  QUIREL_TRY(
      db.exec("CREATE TABLE paragraphs_v2 (id TEXT PRIMARY KEY, scene_id TEXT NOT NULL, position INTEGER NOT NULL, "
              "text TEXT NOT NULL DEFAULT '', parents TEXT NOT NULL DEFAULT '[]');"));

  Rebuild rb;
  {
    QUIREL_ASSIGN(Statement put, db.prepare("INSERT INTO paragraphs_v2 (id, scene_id, position, text, parents) "
                                            "VALUES (?1, ?2, ?3, ?4, ?5)"));
    std::optional<std::string> chapter;
    std::string scene;
    std::int64_t scene_count = 0;
    std::int64_t paragraph_count = 0;
    for (const OldRow& row : rows) {
      if (!chapter || *chapter != row.chapter) {
        chapter = row.chapter;
        scene = rb.add_scene(row.chapter, 0);
        scene_count = 0;
        paragraph_count = 0;
      }
      if (row.kind == "break") {
        scene = rb.add_scene(row.chapter, scene_count + 1);
        scene_count += 1;
        rb.breaks[row.id] = scene;
        paragraph_count = 0;
        continue;
      }
      if (paragraph_count == 0 && !row.title.empty()) {
        rb.titles.emplace_back(scene, row.title);
        rb.title_of.emplace(scene, row.title);
      }
      put.reset();
      put.bind(1, row.id).bind(2, scene).bind(3, paragraph_count).bind(4, row.text).bind(5, row.parents);
      QUIREL_TRY(put.run());
      rb.placements[row.id] = {scene, paragraph_count};
      paragraph_count += 1;
    }
  }

  QUIREL_TRY(
      db.exec("DROP TABLE paragraphs; ALTER TABLE paragraphs_v2 RENAME TO paragraphs; "
              "CREATE INDEX IF NOT EXISTS idx_paragraphs_scene ON paragraphs (scene_id, position);"));
  {
    QUIREL_ASSIGN(Statement put, db.prepare("INSERT INTO scenes (id, chapter_id, position, title) "
                                            "VALUES (?1, ?2, ?3, '')"));
    for (const auto& s : rb.scenes) {
      put.reset();
      put.bind(1, s.id).bind(2, s.chapter).bind(3, s.position);
      QUIREL_TRY(put.run());
    }
  }
  {
    QUIREL_ASSIGN(Statement put, db.prepare("UPDATE scenes SET title = ?2 WHERE id = ?1"));
    for (const auto& [scene, title] : rb.titles) {
      put.reset();
      put.bind(1, scene).bind(2, title);
      QUIREL_TRY(put.run());
    }
  }
  return rewrite_log(db, rb);
}

Status scene_layout(Connection& db) {
  QUIREL_ASSIGN(auto columns, table_column_names(db, "paragraphs"));
  if (columns.empty() || has(columns, "scene_id")) return {};
  return rebuild_into_scenes(db);
}

Status log_column(Connection& db) {
  QUIREL_ASSIGN(auto columns, table_column_names(db, "log"));
  if (!has(columns, "paragraph_id")) {
    QUIREL_TRY(db.exec("ALTER TABLE log ADD COLUMN paragraph_id TEXT"));
    // A damaged entry gets no paragraph_id rather than keeping the book shut.
    QUIREL_TRY(
        db.exec("UPDATE log SET paragraph_id = json_extract(entry, '$.id') "
                "WHERE kind LIKE 'paragraph.%' AND json_valid(entry)"));
  }
  return db.exec(
      "CREATE INDEX IF NOT EXISTS idx_log_paragraph ON log (paragraph_id, kind, seq); "
      "CREATE INDEX IF NOT EXISTS idx_log_kind ON log (kind, seq);");
}

Status version_row(Connection& db) {
  if (schema_version_of(db) == kSchemaVersion) return {};
  QUIREL_ASSIGN(Statement put, db.prepare("INSERT OR REPLACE INTO meta (k, v) VALUES ('schema_version', ?1)"));
  put.bind(1, std::to_string(kSchemaVersion));
  return put.run();
}

}  // namespace

namespace {

Status migration_steps(Connection& db) {
  QUIREL_TRY(db.exec(kSchemaScript));
  QUIREL_TRY(marks_left_the_log(db));
  QUIREL_TRY(scene_layout(db));
  QUIREL_TRY(log_column(db));
  QUIREL_TRY(version_row(db));
  QUIREL_TRY(db.exec("CREATE INDEX IF NOT EXISTS idx_paragraphs_scene ON paragraphs (scene_id, position);"));
  return add_missing_columns(db, kAddedBookColumns);
}

}  // namespace

Status migrate(Connection& db) {
  // Within a caller's transaction the caller decides what stays.
  if (db.in_transaction()) return migration_steps(db);
  // One transaction around every step: a file whose tables turn out not to
  // be a book's (a foreign file that only claims the format) is refused by a
  // later step, and the tables the first step made must not stay behind in
  // it; a failure part-way through the rebuild leaves the chapter layout
  // whole, and the next opening meets the same failure instead of a
  // half-built file. Begun deferred, so an up-to-date book is only read.
  QUIREL_ASSIGN(Transaction tx, Transaction::begin(db, false));
  QUIREL_TRY(migration_steps(db));
  return tx.commit();
}

Status add_missing_columns(Connection& db, std::span<const ColumnRow> rows) {
  for (const ColumnRow& row : rows) {
    if (!plain_name(row.table) || !plain_name(row.column)) {
      return Error::message("Cannot add the column " + std::string(row.column) + " to " + std::string(row.table) +
                            ": not a plain name.");
    }
    QUIREL_ASSIGN(auto names, table_column_names(db, row.table));
    if (has(names, row.column)) continue;
    QUIREL_TRY(db.exec("ALTER TABLE " + std::string(row.table) + " ADD COLUMN " + std::string(row.column) + " " +
                       std::string(row.declaration) + ";"));
  }
  return {};
}

}  // namespace quirel::db
