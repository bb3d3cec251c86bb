/*
 * Turns a reading copy into the outline of a separate book. new_book_from_copy loads the text and
 * the header, then gives the book its own id while chapters, scenes and paragraphs keep theirs;
 * only_white_space decides which of the two titles stands.
 */
#include "proof/new_book.h"

#include <glib.h>

#include "book/load.h"
#include "base/text.h"
#include "db/uuid.h"
#include "proof/copy_header.h"

namespace quirel::proof {

bool only_white_space(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    // Checked before stepping: g_utf8_next_char goes by the first byte alone and could pass end on
    // a cut sequence.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    if (!is_white_space(static_cast<char32_t>(c))) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

Result<book::Book> new_book_from_copy(const std::string& copy_path) {
  book::Book book;
  std::string header_title;
  {
    QUIREL_ASSIGN(OpenCopy copy, read(copy_path));
    QUIREL_ASSIGN(book, book::load_book(copy.db));
    header_title = std::move(copy.header.title);
  }
  book.id = db::new_uuid();
  // The trim only decides: a title with spaces round its words keeps them.
  if (!only_white_space(header_title)) book.title = std::move(header_title);
  for (auto& chapter : book.chapters) {
    for (auto& scene : chapter.scenes) {
      for (auto& paragraph : scene.paragraphs) paragraph.parents.clear();
    }
  }
  return book;
}

}  // namespace quirel::proof
