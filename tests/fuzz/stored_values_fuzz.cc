// The readers of stored values over a book whose rows the input writes: a
// paragraph's marks and parents and a history entry, then the book and its
// log head read back as an opening does; and the same text given straight
// to the record readers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json_text.h"
#include "book/load.h"
#include "book/log_head.h"
#include "book/read_marks.h"
#include "book/records.h"
#include "db/book_file.h"
#include "support/harness.h"

namespace {

struct World {
  quirel::testing::Harness h;
  quirel::testing::TempDir dir;
  std::string book = dir.file("stored.quirel");
  World() { h.call("book_create", {{"path", book}, {"title", "Stored"}}); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World();
  std::string text(reinterpret_cast<const char*>(data), size);

  quirel::Json value = quirel::parse_json_or_discarded(text);
  (void)quirel::book::read_book(value);
  (void)quirel::read_mark_json(value);
  (void)quirel::entry_parents(text);

  auto db = quirel::db::Connection::open(world->book, SQLITE_OPEN_READWRITE);
  if (!db) return 0;
  if (auto tx = quirel::db::Transaction::begin(*db)) {
    auto rows = db->prepare("UPDATE paragraphs SET marks = ?1, parents = ?1");
    if (rows) {
      rows->bind(1, text);
      (void)rows->run();
    }
    auto entry = db->prepare(
        "INSERT OR REPLACE INTO log (seq, at, kind, paragraph_id, entry) VALUES (1, 't', "
        "coalesce(json_extract(?1, '$.kind'), 'paragraph.created'), 'p', ?1)");
    if (entry) {
      entry->bind(1, text);
      (void)entry->run();
    }
    (void)tx->commit();
  }
  (void)quirel::book::load_book(*db);
  (void)quirel::log_head(*db);
  return 0;
}
