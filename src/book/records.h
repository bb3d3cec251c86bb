// The book as the page and the native side exchange it: four nested records.
// Reading is strict about types and lenient about absent optional keys;
// writing prints every record's keys in one fixed order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_text.h"

namespace quirel::book {

struct Paragraph {
  std::string id;
  std::string text;
  std::vector<std::string> parents;  // the ids this paragraph grew from
  std::optional<Json> marks;         // opaque to the native side; none means no emphasis
};

struct Scene {
  std::string id;
  std::string title;
  std::vector<Paragraph> paragraphs;
};

struct Chapter {
  std::string id;
  std::string title;
  std::int64_t drop_cap = 0;     // passed through unclamped: clamping is the page's
  std::int64_t word_target = 0;
  std::vector<Scene> scenes;
};

struct Book {
  std::string id;
  std::string title;
  std::vector<Chapter> chapters;
};

// Reads a `Book` from its JSON value. A fault answers the JSON reader's
// description alone ("missing field `id`", "invalid type: null, expected a
// string"); callers put it into the bridge's argument refusal.
Result<Book> read_book(const Json& value);

// The compact stored form of a marks value, or none for no marks.
std::optional<std::string> marks_text(const std::optional<Json>& marks);

// The JSON value of each record, keys in their fixed order. `marks` is
// written only when the paragraph has a value; titles and parents always.
OrderedJson book_json(const Book& book);
// The same, taking the texts over instead of copying them.
OrderedJson book_json(Book&& book);

// Writes "book" and the book as the next field of an answer object.
void write_book_field(OrderedJson& answer, Book&& book);

}  // namespace quirel::book
