#include "book/log_head.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "book/load.h"
#include "book/log_outline.h"
#include "book/ordered_object.h"

namespace quirel {

namespace {

// Opening a book reads one "paragraph.created" entry per paragraph, and the
// general JSON reader spends more on them than the queries do. As this
// program writes them they are plain JSON (ids, times and whole numbers in
// ASCII, without escapes), which is read here; anything this reader does not
// take whole (escapes, other characters, fractions, deep nesting, or text
// that is not JSON at all) goes to the general reader, which decides.
class PlainEntry {
 public:
  explicit PlainEntry(std::string_view text) : text_(text) {}

  // The entry's top-level `parents` member when the text is plain JSON from
  // end to end: the last such member when it is a list of texts, else none.
  // False when the general reader must decide.
  bool read(std::optional<std::vector<std::string>>& parents) {
    skip_space();
    bool read = peek() == '{' ? top_object(parents) : value(0);
    skip_space();
    return read && at_ == text_.size();
  }

 private:
  static constexpr int kMaxDepth = 64;

  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool top_object(std::optional<std::vector<std::string>>& parents) {
    return members(1, [&](std::string_view key) {
      if (key != "parents") return value(1);
      parents.reset();  // a later member replaces an earlier one
      if (peek() != '[') return value(1);
      std::vector<std::string> list;
      bool all_texts = true;
      bool read = items(2, [&] {
        if (peek() != '"') {
          all_texts = false;
          return value(2);
        }
        std::string_view text;
        if (!string(text)) return false;
        list.emplace_back(text);
        return true;
      });
      if (all_texts) parents = std::move(list);
      return read;
    });
  }

  bool value(int depth) {
    switch (peek()) {
      case '{':
        return members(depth + 1, [&](std::string_view) { return value(depth + 1); });
      case '[':
        return items(depth + 1, [&] { return value(depth + 1); });
      case '"': {
        std::string_view ignored;
        return string(ignored);
      }
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

  // An object whose opening brace is next; `member` reads each value.
  template <class Member>
  bool members(int depth, Member member) {
    if (depth > kMaxDepth || !eat('{')) return false;
    skip_space();
    if (eat('}')) return true;
    for (;;) {
      std::string_view key;
      if (!string(key)) return false;
      skip_space();
      if (!eat(':')) return false;
      skip_space();
      if (!member(key)) return false;
      skip_space();
      if (eat('}')) return true;
      if (!eat(',')) return false;
      skip_space();
    }
  }

  // A list whose opening bracket is next; `item` reads each element.
  template <class Item>
  bool items(int depth, Item item) {
    if (depth > kMaxDepth || !eat('[')) return false;
    skip_space();
    if (eat(']')) return true;
    for (;;) {
      if (!item()) return false;
      skip_space();
      if (eat(']')) return true;
      if (!eat(',')) return false;
      skip_space();
    }
  }

  // Printable ASCII without escapes.
  bool string(std::string_view& out) {
    if (!eat('"')) return false;
    std::size_t start = at_;
    for (; at_ < text_.size(); ++at_) {
      auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        out = text_.substr(start, at_++ - start);
        return true;
      }
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
    }
    return false;
  }

  // A whole number that fits any reader's integers.
  bool number() {
    eat('-');
    std::size_t start = at_;
    if (eat('0')) return true;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start && at_ - start <= 18;
  }

  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::vector<std::string> entry_parents(std::string_view entry) {
  std::optional<std::vector<std::string>> parents;
  if (!PlainEntry(entry).read(parents)) {
    parents.reset();
    Json value = parse_json_or_discarded(entry);
    auto found = value.is_object() ? value.find("parents") : value.end();
    if (found != value.end() && found->is_array() &&
        std::all_of(found->begin(), found->end(), [](const Json& item) { return item.is_string(); })) {
      parents = found->get<std::vector<std::string>>();
    }
  }
  return std::move(parents).value_or(std::vector<std::string>());
}

namespace {

// Only each paragraph's last creation is read, the one whose parents count:
// a paragraph cut and put back many times is made many times over, and
// reading every one of those would cost the history, not the book.
Status read_parents(db::Connection& db, LogHead& head) {
  QUIREL_ASSIGN(auto stmt, db.prepare("SELECT l.paragraph_id, l.entry FROM (SELECT MAX(seq) AS last FROM log "
                                      "WHERE kind = 'paragraph.created' AND paragraph_id IS NOT NULL "
                                      "GROUP BY paragraph_id) m JOIN log l ON l.seq = m.last ORDER BY l.seq"));
  std::unordered_map<std::string, std::size_t> index;
  for (;;) {
    QUIREL_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    QUIREL_ASSIGN(auto id, stmt.optional_text_value(0));
    if (!id) continue;
    QUIREL_ASSIGN(auto entry, stmt.text_value(1));
    auto parents = entry_parents(entry);
    auto [it, fresh] = index.try_emplace(*id, head.parents.size());
    if (fresh) {
      head.parents.emplace_back(std::move(*id), std::move(parents));
    } else {
      head.parents[it->second].second = std::move(parents);  // a later entry replaces an earlier one
    }
  }
}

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

Result<LogHead> log_head(db::Connection& db) {
  LogHead head;
  {
    QUIREL_ASSIGN(auto stmt, db.prepare("SELECT COALESCE(MAX(seq), 0) FROM log"));
    QUIREL_ASSIGN(bool row, stmt.step());
    if (row) {
      QUIREL_ASSIGN(head.last_seq, stmt.int_value(0));
    }
  }
  QUIREL_TRY(read_parents(db, head));
  QUIREL_TRY(read_stars(db, head));
  QUIREL_TRY(read_unsettled(db, head));
  QUIREL_TRY(read_drafts(db, head));
  QUIREL_TRY(read_created_ids(db, "chapter.created", head.chapters));
  QUIREL_TRY(read_created_ids(db, "scene.created", head.scenes));
  QUIREL_TRY(read_removed(db, head));
  QUIREL_ASSIGN(auto outline, book::read_log_outline(db));
  head.shape = outline.answer();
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
