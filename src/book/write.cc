/*
 * Stores a book's outline and its history entries in SQLite. The outline is upserted record by
 * record while the ids are collected, and then rows whose ids were not collected are deleted.
 * History entries are inserted by seq, and one that meets a taken seq is compared with the stored
 * entry. The row functions open no transaction themselves: the public functions begin one, run one
 * or both of them and commit last, so any fault returns before the commit. Saving a single
 * paragraph is one plain update outside that scheme.
 */
#include "book/write.h"

#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/json_text.h"
#include "book/log_outline.h"

namespace quirel::book {

namespace {

// The WHERE makes an unchanged chapter a no-op. If two chapters of five swap places, only those
// two rows are written, because the other three match in all four columns.
constexpr std::string_view kChapterUpsert =
    "INSERT INTO chapters (id, title, position, drop_cap, word_target) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT (id) DO UPDATE SET title = excluded.title, position = excluded.position, "
    "drop_cap = excluded.drop_cap, word_target = excluded.word_target "
    "WHERE title IS NOT excluded.title OR position IS NOT excluded.position "
    "OR drop_cap IS NOT excluded.drop_cap OR word_target IS NOT excluded.word_target";

// `chapter_id` is among the updated columns, so a scene moved to another chapter keeps its row,
// and the paragraphs under it keep theirs.
constexpr std::string_view kSceneUpsert =
    "INSERT INTO scenes (id, chapter_id, position, title) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (id) DO UPDATE SET chapter_id = excluded.chapter_id, position = excluded.position, "
    "title = excluded.title "
    "WHERE chapter_id IS NOT excluded.chapter_id OR position IS NOT excluded.position "
    "OR title IS NOT excluded.title";

// `marks` may be NULL, which is why the comparison is IS NOT: going from some marks to NULL counts
// as a change, and NULL against NULL does not. With `<>` either comparison would yield NULL, and
// removed emphasis would stay in the file.
constexpr std::string_view kParagraphUpsert =
    "INSERT INTO paragraphs (id, scene_id, position, text, parents, marks) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT (id) DO UPDATE SET scene_id = excluded.scene_id, position = excluded.position, "
    "text = excluded.text, parents = excluded.parents, marks = excluded.marks "
    "WHERE scene_id IS NOT excluded.scene_id OR position IS NOT excluded.position "
    "OR text IS NOT excluded.text OR parents IS NOT excluded.parents OR marks IS NOT excluded.marks";

using IdSet = std::unordered_set<std::string>;

// Deletes every row of `table` whose id is not kept. The table name comes
// from this file's own constants only.
Status delete_unkept(db::Connection& db, std::string_view table, const IdSet& kept) {
  // The ids are gathered first and the SELECT is closed at the end of its block, so no row is
  // deleted while a cursor is still walking the same table.
  std::vector<std::string> gone;
  {
    QUIREL_ASSIGN(auto ids, db.prepare("SELECT id FROM " + std::string(table)));
    for (;;) {
      QUIREL_ASSIGN(bool row, ids.step());
      if (!row) break;
      std::string id = ids.text(0);
      if (!kept.count(id)) gone.push_back(std::move(id));
    }
  }
  if (gone.empty()) return {};
  QUIREL_ASSIGN(auto del, db.prepare("DELETE FROM " + std::string(table) + " WHERE id = ?1"));
  for (const auto& id : gone) {
    // SQLite refuses to bind a statement that has run and was not reset, so the reset must come
    // before the bind on each pass.
    del.reset();
    del.bind(1, id);
    QUIREL_TRY(del.run());
  }
  return {};
}

// A paragraph without parents is stored as the text `[]`, not as NULL.
std::string parents_text(const std::vector<std::string>& parents) { return compact_json(Json(parents)); }

// One id in two places would be stored once, at the later place only.
Error twice(const std::string& id) {
  return Error::message("The outline holds the id " + id + " twice. Nothing written.");
}

Error clash(std::int64_t seq) {
  return Error::message("History entry " + std::to_string(seq) + " clashes with one already in the book. Nothing written.");
}

// Falls back to 0 when the entry is not an object or has no readable whole number, so such entries
// share one key: after one is stored under 0, a different one is a clash.
std::int64_t entry_seq(const Json& entry) {
  if (!entry.is_object()) return 0;
  auto it = entry.find("seq");
  if (it == entry.end()) return 0;
  auto seq = whole_number(*it);
  return seq ? *seq : 0;
}

// A member that is absent or not text reads as empty. Only the separate column is affected, since
// the whole entry is stored as JSON beside it.
std::string entry_text_member(const Json& entry, const char* key) {
  if (!entry.is_object()) return {};
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// The fields the book itself reads back out of the known kinds of entry, and
// the JSON type each must have when present (null counts as absent). An
// entry breaking this would be skipped by every later read as damaged.
struct TypedField {
  std::string_view kind;
  const char* field;
  Json::value_t type;
};
// A kind may have several rows, as `draft.renamed` does, so the check goes through the whole table
// and does not stop at the first match. A kind with no row passes unchecked.
constexpr TypedField kTypedFields[] = {
    {"version.starred", "version", Json::value_t::number_integer},
    {"version.unstarred", "version", Json::value_t::number_integer},
    {"draft.made", "name", Json::value_t::string},
    {"draft.renamed", "name", Json::value_t::string},
    {"draft.renamed", "draft", Json::value_t::number_integer},
    {"draft.removed", "draft", Json::value_t::number_integer},
    {"paragraph.version", "text", Json::value_t::string},
    {"paragraph.created", "id", Json::value_t::string},
    {"paragraph.created", "parents", Json::value_t::array},
};

Status check_field_types(const Json& entry, std::string_view kind, std::int64_t seq) {
  for (const TypedField& f : kTypedFields) {
    if (f.kind != kind) continue;
    auto it = entry.find(f.field);
    if (it == entry.end() || it->is_null()) continue;
    // The parser stores 5 as unsigned and -5 as signed, so comparing with `number_integer` alone
    // would refuse an ordinary version number. 5.0 is a float and is refused.
    bool ok = f.type == Json::value_t::number_integer ? (it->is_number_integer() || it->is_number_unsigned())
                                                        : it->type() == f.type;
    if (!ok) {
      return Error::message("History entry " + std::to_string(seq) + " has a field `" + f.field +
                            "` of the wrong type. Nothing written.");
    }
  }
  return {};
}

}  // namespace

Status save_paragraph_text(db::Connection& db, const std::string& id, const std::string& text,
                           const std::optional<Json>& marks) {
  // Only these two columns are set; scene, position and parents stay as the last outline write
  // left them.
  QUIREL_ASSIGN(auto stmt, db.prepare("UPDATE paragraphs SET text = ?2, marks = ?3 WHERE id = ?1"));
  stmt.bind(1, id).bind(2, text).bind(3, marks_text(marks));
  return stmt.run();
}

namespace {

// The outline's rows, inside a transaction the caller holds.
Status outline_rows(db::Connection& db, const Book& book) {
  {
    // An update only: it changes the `title` row when the text differs and adds none if the row is
    // absent.
    QUIREL_ASSIGN(auto title, db.prepare("UPDATE meta SET v = ?1 WHERE k = 'title' AND v IS NOT ?1"));
    title.bind(1, book.title);
    QUIREL_TRY(title.run());
  }
  QUIREL_ASSIGN(auto chapter, db.prepare(kChapterUpsert));
  QUIREL_ASSIGN(auto scene, db.prepare(kSceneUpsert));
  QUIREL_ASSIGN(auto paragraph, db.prepare(kParagraphUpsert));
  // Each set finds duplicates during the walk and decides at the end what survives. There is one
  // per table, so a chapter and a scene may share an id. An outline with no chapters leaves all
  // three sets empty, and the deletes then clear the three tables.
  IdSet kept_chapters, kept_scenes, kept_paragraphs;

  // Depth first: a parent is always written before its children, so a
  // record moved to a new parent finds that parent in the file.
  for (std::size_t i = 0; i < book.chapters.size(); ++i) {
    const Chapter& c = book.chapters[i];
    chapter.reset();
    // The position is the index within the parent, counted from 0, so the second scene of every
    // chapter has position 1.
    chapter.bind(1, c.id).bind(2, c.title).bind(3, static_cast<std::int64_t>(i)).bind(4, c.drop_cap).bind(5, c.word_target);
    QUIREL_TRY(chapter.run());
    // The duplicate is found after its row was written over the earlier one. That is harmless only
    // because this return skips the caller's commit.
    if (!kept_chapters.insert(c.id).second) return twice(c.id);
    for (std::size_t j = 0; j < c.scenes.size(); ++j) {
      const Scene& s = c.scenes[j];
      scene.reset();
      scene.bind(1, s.id).bind(2, c.id).bind(3, static_cast<std::int64_t>(j)).bind(4, s.title);
      QUIREL_TRY(scene.run());
      if (!kept_scenes.insert(s.id).second) return twice(s.id);
      for (std::size_t k = 0; k < s.paragraphs.size(); ++k) {
        const Paragraph& p = s.paragraphs[k];
        paragraph.reset();
        paragraph.bind(1, p.id).bind(2, s.id).bind(3, static_cast<std::int64_t>(k)).bind(4, p.text);
        paragraph.bind(5, parents_text(p.parents)).bind(6, marks_text(p.marks));
        QUIREL_TRY(paragraph.run());
        if (!kept_paragraphs.insert(p.id).second) return twice(p.id);
      }
    }
  }

  // Children first: every kept record already sits under a kept parent, so
  // the cascades never reach a row the outline holds.
  QUIREL_TRY(delete_unkept(db, "paragraphs", kept_paragraphs));
  QUIREL_TRY(delete_unkept(db, "scenes", kept_scenes));
  QUIREL_TRY(delete_unkept(db, "chapters", kept_chapters));
  return {};
}

// The entries' rows, then the outline kept beside the log, inside a
// transaction the caller holds.
Status append_rows(db::Connection& db, const Json& entries) {
  QUIREL_ASSIGN(auto insert, db.prepare("INSERT INTO log (seq, at, kind, paragraph_id, entry)\n"
                                        "VALUES (?1, ?2, ?3, ?4, ?5)\n"
                                        "ON CONFLICT (seq) DO NOTHING"));
  QUIREL_ASSIGN(auto lookup, db.prepare("SELECT entry FROM log WHERE seq = ?1"));
  for (const Json& entry : entries) {
    std::int64_t seq = entry_seq(entry);
    std::string kind = entry_text_member(entry, "kind");
    // Checked before the insert, and only for objects; any other JSON value goes in with an empty
    // kind.
    if (entry.is_object()) QUIREL_TRY(check_field_types(entry, kind, seq));
    std::optional<std::string> paragraph_id;
    // Searching backwards from index 0 can match only at the start, so this is a prefix test:
    // `paragraph.created` passes, `draft.made` does not. Entries of other kinds get a NULL
    // paragraph id.
    if (kind.rfind("paragraph.", 0) == 0 && entry.is_object()) {
      auto id = entry.find("id");
      if (id != entry.end() && id->is_string()) paragraph_id = id->get<std::string>();
    }
    insert.reset();
    insert.bind(1, seq).bind(2, entry_text_member(entry, "at")).bind(3, kind).bind(4, paragraph_id);
    insert.bind(5, compact_json(entry));
    QUIREL_TRY(insert.run());
    // The count belongs to the latest completed write, so it must be read before another statement
    // writes. It is 0 exactly when DO NOTHING skipped the row.
    if (db.changes() > 0) continue;

    // The seq is taken: an equal entry is a retry of one already written.
    lookup.reset();
    lookup.bind(1, seq);
    QUIREL_ASSIGN(bool row, lookup.step());
    if (!row) return clash(seq);
    Json stored = parse_json_or_discarded(lookup.text(0));
    // Parsed values are compared, so spacing and key order in the stored text make no difference.
    // Stored text that does not parse cannot be shown equal and counts as a clash. The same entry
    // twice in one batch passes, as the second finds the first.
    if (stored.is_discarded() || stored != entry) return clash(seq);
  }
  // Runs once after the last entry, even if all were retries, and a failure here keeps the entries
  // from being committed too.
  return keep_log_outline(db);
}

}  // namespace

Status write_outline(db::Connection& db, const Book& book) {
  QUIREL_ASSIGN(auto tx, db::Transaction::begin(db));
  QUIREL_TRY(outline_rows(db, book));
  return tx.commit();
}

Status append(db::Connection& db, const Json& entries) {
  QUIREL_ASSIGN(auto tx, db::Transaction::begin(db));
  QUIREL_TRY(append_rows(db, entries));
  return tx.commit();
}

// Uses the row functions and not `write_outline` and `append`, which would commit separately: a
// clash in the history would then leave the new outline already stored.
Status write_together(db::Connection& db, const Book& book, const Json& entries) {
  QUIREL_ASSIGN(auto tx, db::Transaction::begin(db));
  QUIREL_TRY(outline_rows(db, book));
  QUIREL_TRY(append_rows(db, entries));
  return tx.commit();
}

}  // namespace quirel::book
