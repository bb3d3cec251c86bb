/*
 * Turns a JSON value into the nested book records and back. Reading goes down one function per
 * level, and the first fault at any depth returns straight up through the callers, so a caller
 * gets a complete book or an error. Writing walks the same levels but finishes each list of
 * children before it builds the object that holds them, then moves that list in. One template does
 * the writing for both the copying and the consuming overload.
 */
#include "book/records.h"

#include "book/ordered_object.h"

namespace quirel::book {

namespace {

// A fault carries the reader's description only; the caller names the
// argument and the command around it.
Error fault(std::string reason) { return Error::message(std::move(reason)); }

Error missing_field(std::string_view key) {
  std::string text = "missing field `";
  text += key;
  text += "`";
  return fault(std::move(text));
}

// A null pointer means the key is absent. A key holding JSON null still gives a pointer, so each
// caller decides what null means. The pointer leads into `object` and is good only while that
// object lives unchanged.
const Json* field(const Json& object, std::string_view key) {
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

Result<std::string> required_text(const Json& object, std::string_view key) {
  const Json* v = field(object, key);
  if (!v) return missing_field(key);
  return text_of(*v);
}

// Absent reads as the empty text; null is a wrong type like any other.
Result<std::string> optional_text(const Json& object, std::string_view key) {
  const Json* v = field(object, key);
  if (!v) return std::string();
  return text_of(*v);
}

// Absent reads as 0.
Result<std::int64_t> optional_int(const Json& object, std::string_view key) {
  const Json* v = field(object, key);
  if (!v) return std::int64_t{0};
  return whole_number(*v);
}

// Checks the list itself but not its elements, which the record readers check one by one. An empty
// array passes.
Result<const Json*> required_list(const Json& object, std::string_view key) {
  const Json* v = field(object, key);
  if (!v) return missing_field(key);
  if (!v->is_array()) return fault(wrong_type(*v, "a sequence"));
  return v;
}

// Comes before any key lookup: a number or an array has no keys, so without this check it would be
// reported as a missing field and not as a wrong type.
Status expect_object(const Json& value, std::string_view record) {
  if (value.is_object()) return {};
  return fault(wrong_type(value, "struct " + std::string(record)));
}

Result<Paragraph> read_paragraph(const Json& value) {
  QUIREL_TRY(expect_object(value, "Paragraph"));
  Paragraph p;
  QUIREL_ASSIGN(p.id, required_text(value, "id"));
  QUIREL_ASSIGN(p.text, required_text(value, "text"));
  // Absent parents leave the list empty, but a present value must be an array, so null is refused
  // here, unlike null `marks` below.
  if (const Json* parents = field(value, "parents")) {
    if (!parents->is_array()) return fault(wrong_type(*parents, "a sequence"));
    p.parents.reserve(parents->size());
    for (const Json& item : *parents) {
      QUIREL_ASSIGN(auto id, text_of(item));
      p.parents.push_back(std::move(id));
    }
  }
  // Absent and null both end as no value, so a book read here is never written back with a null
  // `marks`. Any other value is kept as it came.
  if (const Json* marks = field(value, "marks"); marks && !marks->is_null()) p.marks = *marks;
  return p;
}

Result<Scene> read_scene(const Json& value) {
  QUIREL_TRY(expect_object(value, "Scene"));
  Scene s;
  QUIREL_ASSIGN(s.id, required_text(value, "id"));
  QUIREL_ASSIGN(s.title, optional_text(value, "title"));
  // The key is required even for an empty scene: `[]` reads as a scene with no paragraphs, while
  // leaving it out refuses the whole book.
  QUIREL_ASSIGN(const Json* paragraphs, required_list(value, "paragraphs"));
  s.paragraphs.reserve(paragraphs->size());
  for (const Json& item : *paragraphs) {
    QUIREL_ASSIGN(auto p, read_paragraph(item));
    s.paragraphs.push_back(std::move(p));
  }
  return s;
}

Result<Chapter> read_chapter(const Json& value) {
  QUIREL_TRY(expect_object(value, "Chapter"));
  Chapter c;
  QUIREL_ASSIGN(c.id, required_text(value, "id"));
  QUIREL_ASSIGN(c.title, optional_text(value, "title"));
  QUIREL_ASSIGN(c.drop_cap, optional_int(value, "dropCap"));
  QUIREL_ASSIGN(c.word_target, optional_int(value, "wordTarget"));
  QUIREL_ASSIGN(const Json* scenes, required_list(value, "scenes"));
  c.scenes.reserve(scenes->size());
  for (const Json& item : *scenes) {
    QUIREL_ASSIGN(auto s, read_scene(item));
    c.scenes.push_back(std::move(s));
  }
  return c;
}

}  // namespace

Result<Book> read_book(const Json& value) {
  QUIREL_TRY(expect_object(value, "Book"));
  Book b;
  QUIREL_ASSIGN(b.id, required_text(value, "id"));
  // The book's own title must be present, while a scene or chapter without one reads as empty
  // text.
  QUIREL_ASSIGN(b.title, required_text(value, "title"));
  QUIREL_ASSIGN(const Json* chapters, required_list(value, "chapters"));
  b.chapters.reserve(chapters->size());
  for (const Json& item : *chapters) {
    QUIREL_ASSIGN(auto c, read_chapter(item));
    b.chapters.push_back(std::move(c));
  }
  return b;
}

// An optional that holds JSON null counts as no marks too, so both spellings are stored as NULL by
// the writers that bind this result.
std::optional<std::string> marks_text(const std::optional<Json>& marks) {
  if (!marks || marks->is_null()) return std::nullopt;
  return compact_json(*marks);
}

namespace {

// One walk for both overloads: `Take` copies or moves a field out.
template <class BookRef, class Take>
OrderedJson book_json_with(BookRef&& book, Take take) {
  OrderedJson chapters = list_with_room(book.chapters.size());
  for (auto& c : book.chapters) {
    OrderedJson scenes = list_with_room(c.scenes.size());
    for (auto& s : c.scenes) {
      OrderedJson paragraphs = list_with_room(s.paragraphs.size());
      for (auto& p : s.paragraphs) {
        // The fourth place is for `marks`; a paragraph without them ends with three members.
        OrderedJson paragraph = object_with_room(4);
        append_member(paragraph, "id", take(p.id));
        append_member(paragraph, "text", take(p.text));
        append_member(paragraph, "parents", text_list(take(p.parents)));
        // Sorted on the way in, so the value keeps ascending keys on the way out.
        if (p.marks) append_member(paragraph, "marks", OrderedJson(*p.marks));
        paragraphs.push_back(std::move(paragraph));
      }
      OrderedJson scene = object_with_room(3);
      append_member(scene, "id", take(s.id));
      append_member(scene, "title", take(s.title));
      append_member(scene, "paragraphs", std::move(paragraphs));
      scenes.push_back(std::move(scene));
    }
    OrderedJson chapter = object_with_room(5);
    append_member(chapter, "id", take(c.id));
    append_member(chapter, "title", take(c.title));
    // The two numbers skip `take`, since moving an integer is the same as copying it.
    append_member(chapter, "dropCap", c.drop_cap);
    append_member(chapter, "wordTarget", c.word_target);
    append_member(chapter, "scenes", std::move(scenes));
    chapters.push_back(std::move(chapter));
  }
  OrderedJson out = object_with_room(3);
  append_member(out, "id", take(book.id));
  append_member(out, "title", take(book.title));
  append_member(out, "chapters", std::move(chapters));
  return out;
}

}  // namespace

// The declared reference return matters: a plain lambda would return each field by value and copy
// every text once more on its way out.
OrderedJson book_json(const Book& book) {
  return book_json_with(book, [](const auto& field) -> const auto& { return field; });
}

// `book` is an lvalue inside the walk, so its fields can be moved from. Afterwards its texts and
// parent lists hold unspecified contents, so the caller must not read them again. Marks are still
// copied.
OrderedJson book_json(Book&& book) {
  return book_json_with(book, [](auto& field) { return std::move(field); });
}

void write_book_field(OrderedJson& answer, Book&& book) { answer["book"] = book_json(std::move(book)); }

}  // namespace quirel::book
