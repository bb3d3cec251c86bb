#include "book/log_parents.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace quirel::book {

namespace {

// A book whose parents are not kept yet is read one "paragraph.created"
// entry per paragraph, and the general JSON reader spends more on them than
// the queries do. As this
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

// Only each paragraph's last creation is read, the one whose parents count:
// a paragraph cut and put back many times is made many times over, and
// reading every one of those would cost the history, not the book.
Status read_log_parents(db::Connection& db, std::int64_t after, LogParents& parents) {
  QUIREL_ASSIGN(auto stmt, db.prepare("SELECT l.paragraph_id, l.entry FROM (SELECT MAX(seq) AS last FROM log "
                                      "WHERE kind = 'paragraph.created' AND paragraph_id IS NOT NULL AND seq > ?1 "
                                      "GROUP BY paragraph_id) m JOIN log l ON l.seq = m.last ORDER BY l.seq"));
  stmt.bind(1, after);
  LogParents later;
  std::unordered_map<std::string, std::size_t> index;
  for (;;) {
    QUIREL_ASSIGN(bool row, stmt.step());
    if (!row) break;
    QUIREL_ASSIGN(auto id, stmt.optional_text_value(0));
    if (!id) continue;
    QUIREL_ASSIGN(auto entry, stmt.text_value(1));
    auto read = entry_parents(entry);
    auto [it, fresh] = index.try_emplace(*id, later.size());
    if (fresh) {
      later.emplace_back(std::move(*id), std::move(read));
    } else {
      later[it->second].second = std::move(read);  // a later entry replaces an earlier one
    }
  }
  // A paragraph made again after `after` goes where its last creation puts it.
  std::erase_if(parents, [&](const auto& member) { return index.count(member.first) != 0; });
  parents.insert(parents.end(), std::make_move_iterator(later.begin()), std::make_move_iterator(later.end()));
  return {};
}

Json log_parents_json(const LogParents& parents) {
  Json out = Json::array();
  for (const auto& [id, list] : parents) out.push_back(Json::array({id, list}));
  return out;
}

bool read_log_parents_json(const Json& value, LogParents& parents) {
  parents.clear();
  if (!value.is_array()) return false;
  std::unordered_set<std::string_view> seen;
  parents.reserve(value.size());
  for (const Json& member : value) {
    bool sound = member.is_array() && member.size() == 2 && member[0].is_string() && member[1].is_array() &&
                 std::all_of(member[1].begin(), member[1].end(), [](const Json& p) { return p.is_string(); }) &&
                 seen.insert(member[0].get_ref<const std::string&>()).second;
    if (!sound) {
      parents.clear();
      return false;
    }
    parents.emplace_back(member[0].get<std::string>(), member[1].get<std::vector<std::string>>());
  }
  return true;
}

}  // namespace quirel::book
