/*
 * Builds a book in memory from the tables of an open connection, one pass each over chapters,
 * scenes and paragraphs. The passes must run in that order: chapters fill an id map that scenes
 * look up, and scenes fill one that paragraphs look up. The maps hold positions rather than
 * pointers, because the vectors they refer to are still growing. A failed read returns at once, so
 * a caller gets a complete book or an error.
 */
#include "book/load.h"

#include <unordered_map>
#include <utility>

namespace quirel::book {

namespace {

// One meta value, or none when the row is missing.
Result<std::optional<std::string>> meta_text(db::Connection& db, const char* sql) {
  QUIREL_ASSIGN(auto stmt, db.prepare(sql));
  QUIREL_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::string>();
  QUIREL_ASSIGN(auto text, stmt.text_value(0));
  return std::optional<std::string>(std::move(text));
}

Result<bool> has_word_target(db::Connection& db) {
  QUIREL_ASSIGN(auto stmt, db.prepare("PRAGMA table_info(chapters)"));
  for (;;) {
    QUIREL_ASSIGN(bool row, stmt.step());
    if (!row) return false;
    // A row whose name cannot be read is passed over.
    if (stmt.column_type(1) == SQLITE_TEXT && stmt.text(1) == "word_target") return true;
  }
}

// Stored parents must be a JSON list of texts; anything else reads as none.
std::vector<std::string> parse_parents(const std::string& text) {
  std::vector<std::string> out;
  if (text == "[]") return out;  // nearly every paragraph
  Json value = parse_json_or_discarded(text);
  if (!value.is_array()) return out;
  out.reserve(value.size());
  for (auto& item : value) {
    // One item that is not a text drops the whole list, including the parents already collected.
    if (!item.is_string()) return {};
    out.push_back(std::move(item.get_ref<std::string&>()));
  }
  return out;
}

}  // namespace

Result<Book> load_book(db::Connection& db) {
  Book book;
  QUIREL_ASSIGN(auto id, meta_text(db, "SELECT v FROM meta WHERE k = 'book_id'"));
  book.id = id.value_or("");
  QUIREL_ASSIGN(auto title, meta_text(db, "SELECT v FROM meta WHERE k = 'title'"));
  book.title = title.value_or("Untitled");

  QUIREL_ASSIGN(bool word_target, has_word_target(db));
  // Without the column, a constant 0 takes its place in the query, so the loop reads four fields
  // either way.
  QUIREL_ASSIGN(auto chapters,
                db.prepare(word_target ? "SELECT id, title, drop_cap, word_target FROM chapters ORDER BY position, rowid"
                                       : "SELECT id, title, drop_cap, 0 FROM chapters ORDER BY position, rowid"));
  std::unordered_map<std::string, std::size_t> chapter_index;
  for (;;) {
    QUIREL_ASSIGN(bool row, chapters.step());
    if (!row) break;
    Chapter c;
    QUIREL_ASSIGN(c.id, chapters.text_value(0));
    QUIREL_ASSIGN(c.title, chapters.text_value(1));
    QUIREL_ASSIGN(c.drop_cap, chapters.int_value(2));
    QUIREL_ASSIGN(c.word_target, chapters.int_value(3));
    book.chapters.push_back(std::move(c));
  }
  chapter_index.reserve(book.chapters.size());
  for (std::size_t i = 0; i < book.chapters.size(); ++i) chapter_index.emplace(book.chapters[i].id, i);

  // Sorting by chapter id only groups the rows. Each scene is appended to its own chapter, so the
  // chapters keep their order, and rowid settles equal positions.
  QUIREL_ASSIGN(auto scenes, db.prepare("SELECT id, chapter_id, title FROM scenes ORDER BY chapter_id, position, rowid"));
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> scene_index;
  for (;;) {
    QUIREL_ASSIGN(bool row, scenes.step());
    if (!row) break;
    Scene s;
    QUIREL_ASSIGN(s.id, scenes.text_value(0));
    QUIREL_ASSIGN(std::string chapter_id, scenes.text_value(1));
    QUIREL_ASSIGN(s.title, scenes.text_value(2));
    auto found = chapter_index.find(chapter_id);
    // The scene gets no entry in `scene_index` either, so its paragraphs are passed over in turn.
    if (found == chapter_index.end()) continue;
    auto& list = book.chapters[found->second].scenes;
    // Must come before the push: `list.size()` is the place the scene is about to take, and `s.id`
    // is gone once `s` is moved.
    scene_index.insert_or_assign(s.id, std::make_pair(found->second, list.size()));
    list.push_back(std::move(s));
  }

  QUIREL_ASSIGN(auto paragraphs,
                db.prepare("SELECT id, scene_id, text, parents, marks FROM paragraphs ORDER BY scene_id, position, rowid"));
  for (;;) {
    QUIREL_ASSIGN(bool row, paragraphs.step());
    if (!row) break;
    Paragraph p;
    QUIREL_ASSIGN(p.id, paragraphs.text_value(0));
    QUIREL_ASSIGN(std::string scene_id, paragraphs.text_value(1));
    QUIREL_ASSIGN(p.text, paragraphs.text_value(2));
    QUIREL_ASSIGN(std::string parents, paragraphs.text_value(3));
    QUIREL_ASSIGN(auto marks, paragraphs.optional_text_value(4));
    auto found = scene_index.find(scene_id);
    if (found == scene_index.end()) continue;
    p.parents = parse_parents(parents);
    if (marks) {
      Json value = parse_json_or_discarded(*marks);
      // A stored JSON null is no marks too: a paragraph never carries null.
      if (!value.is_discarded() && !value.is_null()) p.marks = std::move(value);
    }
    auto [ci, si] = found->second;
    book.chapters[ci].scenes[si].paragraphs.push_back(std::move(p));
  }
  return book;
}

}  // namespace quirel::book
