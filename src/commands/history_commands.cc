// Reading the history log beyond the head that opening a book sends: a few
// paragraphs' versions, the totals, the cut paragraphs and, as the page's last
// resort, every entry. All four only read, under the window's book slot.
//
// A stored entry that is not valid JSON is damaged content, not a failure of
// the file: it is left out and the rest is answered. A failure of the
// database itself still fails the command, and a lock another program holds
// past the wait is said as the book in use there.
#include <algorithm>
#include <unordered_set>

#include "commands/args.h"
#include "commands/router.h"

namespace quirel {

namespace {

// The stored entry as the value the page wrote; none when it does not parse.
std::optional<OrderedJson> parse_entry(const std::string& text) {
  OrderedJson value = parse_ordered_json_or_discarded(text);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// One query per run of ids that fits the engine's limit on parameters.
Result<std::vector<std::pair<std::int64_t, OrderedJson>>> versions_of(db::Connection& db,
                                                                      const std::vector<std::string>& ids) {
  const auto limit = static_cast<std::size_t>(std::max(1, sqlite3_limit(db.raw(), SQLITE_LIMIT_VARIABLE_NUMBER, -1)));
  std::vector<std::pair<std::int64_t, OrderedJson>> found;
  for (std::size_t start = 0; start < ids.size(); start += limit) {
    const std::size_t n = std::min(limit, ids.size() - start);
    std::string sql = "SELECT seq, entry FROM log WHERE kind = 'paragraph.version' AND paragraph_id IN (";
    for (std::size_t i = 0; i < n; ++i) sql += i == 0 ? "?" : ", ?";
    sql += ") ORDER BY seq";
    QUIREL_ASSIGN(auto st, db.prepare(sql));
    for (std::size_t i = 0; i < n; ++i) st.bind(static_cast<int>(i + 1), ids[start + i]);
    for (;;) {
      QUIREL_ASSIGN(bool row, st.step());
      if (!row) break;
      if (auto entry = parse_entry(st.text(1))) found.emplace_back(st.int64(0), std::move(*entry));
    }
  }
  return found;
}

void log_versions(Context& ctx, Call& call) {
  auto ids = arg_text_list(call, "ids");
  if (!ids) return call.reply.fail(ids.error());
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  if (ids->empty()) return call.reply.ok(OrderedJson::array());

  // Each row has one paragraph id, so with every id asked once the runs
  // answer disjoint rows, which only need merging by seq.
  std::vector<std::string> distinct;
  std::unordered_set<std::string> seen;
  for (auto& id : *ids) {
    if (seen.insert(id).second) distinct.push_back(std::move(id));
  }
  auto found = db::refusal_on(guard->path(), versions_of(guard->db(), distinct));
  if (!found) return call.reply.fail(found.error());
  std::stable_sort(found->begin(), found->end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  OrderedJson list = OrderedJson::array();
  for (auto& [seq, entry] : *found) list.push_back(std::move(entry));
  call.reply.ok(std::move(list));
}

Result<std::int64_t> count_of(db::Connection& db, std::string_view sql) {
  QUIREL_ASSIGN(auto st, db.prepare(sql));
  QUIREL_ASSIGN(bool row, st.step());
  return row ? st.int64(0) : 0;
}

Result<OrderedJson> at_of(db::Connection& db, std::string_view sql) {
  QUIREL_ASSIGN(auto st, db.prepare(sql));
  QUIREL_ASSIGN(bool row, st.step());
  if (!row || st.is_null(0)) return OrderedJson(nullptr);
  return OrderedJson(st.text(0));
}

Result<OrderedJson> counts(db::Connection& db) {
  OrderedJson answer = OrderedJson::object();
  QUIREL_ASSIGN(answer["versions"], count_of(db, "SELECT count(*) FROM log WHERE kind = 'paragraph.version'"));
  QUIREL_ASSIGN(answer["cut"], count_of(db,
                                        "SELECT count(DISTINCT paragraph_id) FROM log WHERE kind = 'paragraph.removed'"
                                        " AND paragraph_id NOT IN (SELECT id FROM paragraphs)"));
  QUIREL_ASSIGN(answer["firstAt"], at_of(db, "SELECT at FROM log ORDER BY seq LIMIT 1"));
  QUIREL_ASSIGN(answer["lastAt"], at_of(db, "SELECT at FROM log ORDER BY seq DESC LIMIT 1"));
  return answer;
}

void log_counts(Context& ctx, Call& call) {
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  auto answer = db::refusal_on(guard->path(), counts(guard->db()));
  if (!answer) return call.reply.fail(answer.error());
  call.reply.ok(std::move(*answer));
}

// Every removal of a paragraph that is gone now, newest first, with the text
// of its last version before that removal. json_extract fails the whole
// statement on malformed JSON, so damaged versions are passed over.
constexpr std::string_view kCutsSql =
    "SELECT l.entry,\n"
    "  (SELECT json_extract(v.entry, '$.text') FROM log v\n"
    "   WHERE v.paragraph_id = l.paragraph_id AND v.kind = 'paragraph.version' AND v.seq < l.seq\n"
    "     AND json_valid(v.entry)\n"
    "   ORDER BY v.seq DESC LIMIT 1)\n"
    "FROM log l\n"
    "WHERE l.kind = 'paragraph.removed' AND l.paragraph_id IS NOT NULL\n"
    "  AND l.paragraph_id NOT IN (SELECT id FROM paragraphs)\n"
    "ORDER BY l.seq DESC";

Result<OrderedJson> cuts(db::Connection& db) {
  QUIREL_ASSIGN(auto st, db.prepare(kCutsSql));
  OrderedJson list = OrderedJson::array();
  for (;;) {
    QUIREL_ASSIGN(bool row, st.step());
    if (!row) break;
    auto entry = parse_entry(st.text(0));
    if (!entry) continue;
    OrderedJson item = OrderedJson::object();
    item["entry"] = std::move(*entry);
    // A version whose text is not a string has no words to show.
    item["text"] = st.column_type(1) == SQLITE_TEXT ? OrderedJson(st.text(1)) : OrderedJson(nullptr);
    list.push_back(std::move(item));
  }
  return list;
}

void log_cuts(Context& ctx, Call& call) {
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  reply_value(call.reply, db::refusal_on(guard->path(), cuts(guard->db())));
}

Result<OrderedJson> all_entries(db::Connection& db) {
  QUIREL_ASSIGN(auto st, db.prepare("SELECT entry FROM log ORDER BY seq"));
  // Every row is read before anything is parsed, so a failure part-way
  // answers the error alone.
  std::vector<std::string> texts;
  for (;;) {
    QUIREL_ASSIGN(bool row, st.step());
    if (!row) break;
    texts.push_back(st.text(0));
  }
  OrderedJson list = OrderedJson::array();
  for (const std::string& text : texts) {
    if (auto entry = parse_entry(text)) list.push_back(std::move(*entry));
  }
  return list;
}

void log_all(Context& ctx, Call& call) {
  auto guard = ctx.open.with_book(call.window);
  if (!guard) return call.reply.fail(guard.error());
  reply_value(call.reply, db::refusal_on(guard->path(), all_entries(guard->db())));
}

constexpr Command kTable[] = {
    {"log_all", log_all, Runs::book},
    {"log_counts", log_counts, Runs::book_at_once},
    {"log_cuts", log_cuts, Runs::book},
    {"log_versions", log_versions, Runs::book_at_once},
};

}  // namespace

const std::span<const Command> kHistoryCommands = kTable;

}  // namespace quirel
