/*
 * Gathers what a book's history log says at its latest point and turns it into the JSON answer.
 * log_head fills one LogHead through a chain of readers, each running its own query and filling
 * its own part, and log_head_json then empties that value into an ordered object. Parents, stars
 * and drafts are replayed in seq order, so later entries override earlier ones. A column of an
 * unexpected type mostly fails the read, while a damaged "created" entry costs only what it would
 * have named.
 */
#include "commands/log_head.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "book/load.h"

namespace quirel {

namespace {

using book::column_type_error;

// The stored type is tested before reading, because SQLite would otherwise quietly convert a
// number or blob to text.
Result<std::string> text_at(const db::Statement& row, int col) {
  if (row.column_type(col) != SQLITE_TEXT) return column_type_error(row, col);
  return row.text(col);
}

// NULL is an accepted absence here; any other value that is not text is still an error.
Result<std::optional<std::string>> optional_text_at(const db::Statement& row, int col) {
  if (row.is_null(col)) return std::optional<std::string>();
  QUIREL_ASSIGN(auto text, text_at(row, col));
  return std::optional<std::string>(std::move(text));
}

Result<std::int64_t> int_at(const db::Statement& row, int col) {
  if (row.column_type(col) != SQLITE_INTEGER) return column_type_error(row, col);
  return row.int64(col);
}

Result<std::optional<std::int64_t>> optional_int_at(const db::Statement& row, int col) {
  if (row.is_null(col)) return std::optional<std::int64_t>();
  QUIREL_ASSIGN(auto value, int_at(row, col));
  return std::optional<std::int64_t>(value);
}

// Reads the `parents` member of a stored entry without building the entry:
// the whole text must still parse, and the member must be a list of texts.
class ParentsReader : public nlohmann::json_sax<Json> {
 public:
  std::vector<std::string> parents;
  // Starts false, so an entry with no parents member gives none; the collected texts count only
  // while this is true.
  bool usable = false;

  bool null() override { return element(); }
  bool boolean(bool) override { return element(); }
  bool number_integer(number_integer_t) override { return element(); }
  bool number_unsigned(number_unsigned_t) override { return element(); }
  bool number_float(number_float_t, const string_t&) override { return element(); }
  bool binary(binary_t&) override { return element(); }
  bool string(string_t& value) override {
    // Depth 1 is inside the entry's own object and depth 2 inside its parents list. For
    // {"parents":["a"]} the object opens to 1, the key sets next_is_parents_, the array opens to
    // 2, and "a" is collected here.
    if (depth_ == 2 && in_parents_) {
      parents.push_back(std::move(value));
    } else {
      element();
    }
    return true;
  }
  bool start_object(std::size_t) override {
    // Called before the depth grows, so the object is judged at the level where it stands: inside
    // the parents list it spoils the list.
    element();
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1 && next_is_parents_) {
      // A later "parents" member replaces an earlier one.
      in_parents_ = true;
      usable = true;
      parents.clear();
    } else {
      element();
    }
    next_is_parents_ = false;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    // An array nested in the list closes back to depth 2 and leaves the flag set; only the list's
    // own end reaches 1.
    if (depth_ == 1) in_parents_ = false;
    return true;
  }
  bool key(string_t& name) override {
    // A "parents" key in a nested object is deeper than 1 and is ignored.
    if (depth_ == 1) next_is_parents_ = name == "parents";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Any other value: inside the parents list it spoils the list; as the
  // parents member itself (not a list) it leaves no parents.
  bool element() {
    if (depth_ == 2 && in_parents_) usable = false;
    if (depth_ == 1 && next_is_parents_) {
      usable = false;
      parents.clear();
    }
    next_is_parents_ = false;
    return true;
  }
  int depth_ = 0;
  bool next_is_parents_ = false;
  bool in_parents_ = false;
};

// The `parents` member of a stored entry when it is a list of texts; a
// damaged entry still counts, with no parents.
std::vector<std::string> parents_of_entry(const std::string& text) {
  ParentsReader reader;
  // The two flags ask for strict parsing, where text after the value is a fault, and for comments
  // to be refused.
  bool parsed = Json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, true, false);
  if (!parsed || !reader.usable) return {};
  return std::move(reader.parents);
}

Status read_parents(db::Connection& db, LogHead& head) {
  QUIREL_ASSIGN(auto stmt, db.prepare("SELECT paragraph_id, entry FROM log WHERE kind = 'paragraph.created' ORDER BY seq"));
  // Maps each paragraph id to its position in head.parents. Entries for A, B, A leave A first with
  // the parents of its second entry, and no id appears twice, which append_member relies on.
  std::unordered_map<std::string, std::size_t> index;
  for (;;) {
    QUIREL_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    QUIREL_ASSIGN(auto id, optional_text_at(stmt, 0));
    if (!id) continue;
    QUIREL_ASSIGN(auto entry, text_at(stmt, 1));
    auto parents = parents_of_entry(entry);
    auto [it, fresh] = index.try_emplace(*id, head.parents.size());
    if (fresh) {
      head.parents.emplace_back(std::move(*id), std::move(parents));
    } else {
      // This holds for a damaged later entry too: its empty list replaces the earlier parents.
      head.parents[it->second].second = std::move(parents);  // a later entry replaces an earlier one
    }
  }
}

Status read_stars(db::Connection& db, LogHead& head) {
  QUIREL_ASSIGN(auto stmt, db.prepare("SELECT kind, json_extract(entry, '$.version') FROM log "
                                      "WHERE kind IN ('version.starred', 'version.unstarred') ORDER BY seq"));
  for (;;) {
    QUIREL_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    QUIREL_ASSIGN(auto kind, text_at(stmt, 0));
    QUIREL_ASSIGN(auto version, optional_int_at(stmt, 1));
    if (!version) continue;
    auto& list = head.starred;
    // Removing before adding keeps each version at most once, ordered by its latest star: starring
    // 4, 7, then 4 again leaves 7, 4.
    list.erase(std::remove(list.begin(), list.end(), *version), list.end());
    if (kind == "version.starred") list.push_back(*version);
  }
}

Status read_unsettled(db::Connection& db, LogHead& head) {
  // IS NOT treats NULL as a value, so a paragraph with no stored version is listed; with <> the
  // comparison would be NULL and the row lost. Empty paragraphs are left out.
  QUIREL_ASSIGN(auto stmt, db.prepare("SELECT p.id FROM paragraphs p WHERE p.text <> '' AND p.text IS NOT "
                                      "(SELECT json_extract(l.entry, '$.text') FROM log l WHERE l.paragraph_id = p.id "
                                      "AND l.kind = 'paragraph.version' ORDER BY l.seq DESC LIMIT 1)"));
  for (;;) {
    QUIREL_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    QUIREL_ASSIGN(auto id, text_at(stmt, 0));
    head.unsettled.push_back(std::move(id));
  }
}

Status read_drafts(db::Connection& db, LogHead& head) {
  QUIREL_ASSIGN(auto stmt, db.prepare("SELECT seq, at, kind, json_extract(entry, '$.name'), json_extract(entry, '$.draft') "
                                      "FROM log WHERE kind IN ('draft.made', 'draft.renamed', 'draft.removed') ORDER BY seq"));
  auto& drafts = head.drafts;
  for (;;) {
    QUIREL_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    QUIREL_ASSIGN(auto seq, int_at(stmt, 0));
    QUIREL_ASSIGN(auto at, text_at(stmt, 1));
    QUIREL_ASSIGN(auto kind, text_at(stmt, 2));
    QUIREL_ASSIGN(auto name, optional_text_at(stmt, 3));
    QUIREL_ASSIGN(auto draft, optional_int_at(stmt, 4));
    if (kind == "draft.made") {
      // The seq of the "made" entry becomes the draft's identity: one made at seq 12 is renamed or
      // removed by later entries whose draft member is 12.
      drafts.push_back({seq, name.value_or(""), std::move(at)});
    } else if (kind == "draft.renamed") {
      if (!draft) continue;
      auto it = std::find_if(drafts.begin(), drafts.end(), [&](const Draft& d) { return d.seq == *draft; });
      // A rename of a draft already removed finds nothing and changes nothing; one without a name
      // blanks it.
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
  // With no ORDER BY, the order of the ids is not promised.
  QUIREL_ASSIGN(auto stmt, db.prepare("SELECT DISTINCT json_extract(entry, '$.id') FROM log WHERE kind = ?1"));
  stmt.bind(1, kind);
  for (;;) {
    auto row = stmt.step();
    if (!row || !*row) return {};
    if (stmt.column_type(0) == SQLITE_TEXT) out.push_back(stmt.text(0));
  }
}

// Writes an object member without the ordered map's duplicate scan, which
// would cost the square of the number of paragraphs; keys are unique here.
void append_member(OrderedJson& object, std::string key, OrderedJson value) {
  // The ordered map derives from a vector, and the cast reaches the vector's own emplace_back,
  // which does not look for an existing key.
  auto& members = static_cast<OrderedJson::object_t::Container&>(object.get_ref<OrderedJson::object_t&>());
  members.emplace_back(std::move(key), std::move(value));
}

}  // namespace

Result<LogHead> log_head(db::Connection& db) {
  LogHead head;
  {
    // MAX over an empty log is NULL, which int_at would reject; COALESCE makes it 0.
    QUIREL_ASSIGN(auto stmt, db.prepare("SELECT COALESCE(MAX(seq), 0) FROM log"));
    QUIREL_ASSIGN(bool row, stmt.step());
    if (row) {
      QUIREL_ASSIGN(head.last_seq, int_at(stmt, 0));
    }
  }
  QUIREL_TRY(read_parents(db, head));
  QUIREL_TRY(read_stars(db, head));
  QUIREL_TRY(read_unsettled(db, head));
  QUIREL_TRY(read_drafts(db, head));
  QUIREL_TRY(read_created_ids(db, "chapter.created", head.chapters));
  QUIREL_TRY(read_created_ids(db, "scene.created", head.scenes));
  return head;
}

// Moves the contents out, so the caller's head must not be used afterwards.
OrderedJson log_head_json(LogHead&& head) {
  OrderedJson parents = OrderedJson::object();
  static_cast<OrderedJson::object_t::Container&>(parents.get_ref<OrderedJson::object_t&>()).reserve(head.parents.size());
  for (auto& [id, list] : head.parents) append_member(parents, std::move(id), std::move(list));
  OrderedJson drafts = OrderedJson::array();
  for (Draft& d : head.drafts) {
    OrderedJson draft = OrderedJson::object();
    draft["seq"] = d.seq;
    draft["name"] = std::move(d.name);
    draft["at"] = std::move(d.at);
    drafts.push_back(std::move(draft));
  }
  OrderedJson out = OrderedJson::object();
  out["lastSeq"] = head.last_seq;
  out["parents"] = std::move(parents);
  out["chapters"] = std::move(head.chapters);
  out["scenes"] = std::move(head.scenes);
  out["starred"] = std::move(head.starred);
  out["drafts"] = std::move(drafts);
  out["unsettled"] = std::move(head.unsettled);
  return out;
}

}  // namespace quirel
