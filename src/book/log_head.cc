#include "book/log_head.h"

#include <algorithm>

#include "book/load.h"
#include "book/log_outline.h"
#include "book/ordered_object.h"

namespace quirel {

namespace {

// History reads skip an entry whose stored JSON does not parse, or whose
// fields have the wrong JSON type, as damaged: json_extract
// on one damaged entry would otherwise fail the whole statement, and with it
// every opening of the book. A damaged newest version makes the paragraph
// count as unsettled, so its words are filed again rather than lost.
Status read_stars(db::Connection& db, LogHead& head) {
  QUIREL_ASSIGN(auto stmt, db.prepare("SELECT kind, json_extract(entry, '$.version') FROM log "
                                      "WHERE kind IN ('version.starred', 'version.unstarred') AND json_valid(entry) "
                                      "AND json_type(entry, '$.version') = 'integer' ORDER BY seq"));
  for (;;) {
    QUIREL_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    QUIREL_ASSIGN(auto kind, stmt.text_value(0));
    QUIREL_ASSIGN(auto version, stmt.optional_int_value(1));
    if (!version) continue;
    auto& list = head.starred;
    list.erase(std::remove(list.begin(), list.end(), *version), list.end());
    if (kind == "version.starred") list.push_back(*version);
  }
}

// The ids of the book's paragraphs a query picks, every failure fatal.
Status read_paragraph_ids(db::Connection& db, const char* sql, std::vector<std::string>& out) {
  QUIREL_ASSIGN(auto stmt, db.prepare(sql));
  for (;;) {
    QUIREL_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    QUIREL_ASSIGN(auto id, stmt.text_value(0));
    out.push_back(std::move(id));
  }
}

Status read_unsettled(db::Connection& db, LogHead& head) {
  return read_paragraph_ids(db,
                            "SELECT p.id FROM paragraphs p WHERE p.text <> '' AND p.text IS NOT "
                            "(SELECT json_extract(l.entry, '$.text') FROM log l WHERE l.paragraph_id = p.id "
                            "AND l.kind = 'paragraph.version' AND json_valid(l.entry) ORDER BY l.seq DESC LIMIT 1)",
                            head.unsettled);
}

// The outline is saved continuously and the history a moment behind it, so
// a page ended between the two leaves a paragraph pasted back after its cut
// in the book while the log's last word on it is still the removal.
Status read_removed(db::Connection& db, LogHead& head) {
  return read_paragraph_ids(
      db,
      "SELECT p.id FROM paragraphs p WHERE "
      "(SELECT MAX(seq) FROM log WHERE paragraph_id = p.id AND kind = 'paragraph.removed') > "
      "COALESCE((SELECT MAX(seq) FROM log WHERE paragraph_id = p.id AND kind = 'paragraph.created'), 0)",
      head.removed);
}

Status read_drafts(db::Connection& db, LogHead& head) {
  QUIREL_ASSIGN(auto stmt, db.prepare("SELECT seq, at, kind, json_extract(entry, '$.name'), json_extract(entry, '$.draft') "
                                      "FROM log WHERE kind IN ('draft.made', 'draft.renamed', 'draft.removed') AND json_valid(entry) "
                                      "AND coalesce(json_type(entry, '$.name'), 'null') IN ('text', 'null') "
                                      "AND coalesce(json_type(entry, '$.draft'), 'null') IN ('integer', 'null') "
                                      "ORDER BY seq"));
  auto& drafts = head.drafts;
  for (;;) {
    QUIREL_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    QUIREL_ASSIGN(auto seq, stmt.int_value(0));
    QUIREL_ASSIGN(auto at, stmt.text_value(1));
    QUIREL_ASSIGN(auto kind, stmt.text_value(2));
    QUIREL_ASSIGN(auto name, stmt.optional_text_value(3));
    QUIREL_ASSIGN(auto draft, stmt.optional_int_value(4));
    if (kind == "draft.made") {
      drafts.push_back({seq, name.value_or(""), std::move(at)});
    } else if (kind == "draft.renamed") {
      if (!draft) continue;
      auto it = std::find_if(drafts.begin(), drafts.end(), [&](const Draft& d) { return d.seq == *draft; });
      if (it != drafts.end()) it->name = name.value_or("");
    } else if (draft) {
      drafts.erase(std::remove_if(drafts.begin(), drafts.end(), [&](const Draft& d) { return d.seq == *draft; }),
                   drafts.end());
    }
  }
}

// Ids named by one kind of "created" entry. Only preparing and binding can
// fail the open; a failure while stepping ends the list where it stands.
Status read_created_ids(db::Connection& db, const char* kind, std::vector<std::string>& out) {
  QUIREL_ASSIGN(auto stmt, db.prepare("SELECT DISTINCT json_extract(entry, '$.id') FROM log WHERE kind = ?1 AND json_valid(entry)"));
  stmt.bind(1, kind);
  for (;;) {
    auto row = stmt.step();
    if (!row || !*row) return {};
    if (stmt.column_type(0) == SQLITE_TEXT) out.push_back(stmt.text(0));
  }
}

}  // namespace

Result<LogHead> log_head(db::Connection& db, const book::Book* book) {
  LogHead head;
  {
    QUIREL_ASSIGN(auto stmt, db.prepare("SELECT COALESCE(MAX(seq), 0) FROM log"));
    QUIREL_ASSIGN(bool row, stmt.step());
    if (row) {
      QUIREL_ASSIGN(head.last_seq, stmt.int_value(0));
    }
  }
  QUIREL_TRY(read_stars(db, head));
  QUIREL_TRY(read_unsettled(db, head));
  QUIREL_TRY(read_drafts(db, head));
  QUIREL_TRY(read_created_ids(db, "chapter.created", head.chapters));
  QUIREL_TRY(read_created_ids(db, "scene.created", head.scenes));
  QUIREL_TRY(read_removed(db, head));
  QUIREL_ASSIGN(auto kept, book::read_kept_log(db, book));
  head.parents = std::move(kept.parents);
  head.shape = kept.outline.answer();
  return head;
}

OrderedJson log_head_json(LogHead&& head) {
  using book::append_member;
  using book::list_with_room;
  using book::object_with_room;
  using book::text_list;
  OrderedJson parents = object_with_room(head.parents.size());
  for (auto& [id, list] : head.parents) append_member(parents, std::move(id), text_list(std::move(list)));
  OrderedJson drafts = list_with_room(head.drafts.size());
  for (Draft& d : head.drafts) {
    OrderedJson draft = object_with_room(3);
    append_member(draft, "seq", d.seq);
    append_member(draft, "name", std::move(d.name));
    append_member(draft, "at", std::move(d.at));
    drafts.push_back(std::move(draft));
  }
  OrderedJson out = object_with_room(9);
  append_member(out, "lastSeq", head.last_seq);
  append_member(out, "parents", std::move(parents));
  append_member(out, "chapters", text_list(std::move(head.chapters)));
  append_member(out, "scenes", text_list(std::move(head.scenes)));
  append_member(out, "starred", std::move(head.starred));
  append_member(out, "drafts", std::move(drafts));
  append_member(out, "unsettled", text_list(std::move(head.unsettled)));
  append_member(out, "removed", text_list(std::move(head.removed)));
  append_member(out, "shape", std::move(head.shape));
  return out;
}

}  // namespace quirel
