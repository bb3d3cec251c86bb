// The reading-copy reader. An even first byte: the rest is a whole copy
// file, read as a writer's "open a copy" would. An odd one: the rest, field
// by field, goes into a real copy's header values, a paragraph and a
// reader's mark, which are then read back the same way.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "db/sqlite.h"
#include "fields.h"
#include "support/harness.h"

namespace {

using quirel::Json;

// Makes one real copy through save_proof and holds its bytes in `pristine`; `path` is the file
// rewritten for each input. `dir` must stay declared above both paths, whose initialisers use it.
struct World {
  quirel::testing::Harness h;
  quirel::testing::TempDir dir;
  std::string made = dir.file("made.proof");
  std::string path = dir.file("fuzz.proof");
  World() {
    Json book = Json::parse(R"({"id": "b1", "title": "Sea", "chapters": [{"id": "c1", "title": "One",
      "dropCap": 0, "wordTarget": 0, "scenes": [{"id": "s1", "title": "", "paragraphs": [
      {"id": "p1", "text": "Waves.", "parents": [], "marks": null}]}]}]})");
    auto saved = h.call("save_proof", {{"to", made}, {"book", book}, {"reader", "Ann"}, {"draft", "One"},
                                       {"byline", "B"}, {"atSeq", 1}});
    if (!saved.ok) __builtin_trap();
    std::ifstream in(made, std::ios::binary);
    pristine.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string pristine;
};

// Binary mode and the explicit length keep NULs and line ends as they came; truncating drops the
// tail of a longer earlier input.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Hands out fields in a fixed order: 0 to 7 to the meta rows, 8 to 10 to the paragraph, 11 to 18
// to the mark. Indexes wrap, so with three fields at_seq (index 7) gets field 1. A failed prepare
// traps, while a failed run is ignored and the remaining statements still go ahead.
void fill_rows(const std::string& path, const std::vector<std::string>& fields) {
  auto db = quirel::db::Connection::open(path, SQLITE_OPEN_READWRITE);
  if (!db) __builtin_trap();
  std::size_t next = 0;
  auto field = [&] { return quirel::fuzz::field(fields, next++); };
  for (const char* key : {"book_id", "title", "byline", "draft", "reader", "delivery", "made", "at_seq"}) {
    auto st = db->prepare("UPDATE meta SET v = ?2 WHERE k = ?1");
    if (!st) __builtin_trap();
    st->bind(1, key).bind(2, field());
    (void)st->run();
  }
  auto paragraph = db->prepare("UPDATE paragraphs SET text = ?1, parents = ?2, marks = ?3");
  if (!paragraph) __builtin_trap();
  paragraph->bind(1, field()).bind(2, field()).bind(3, field());
  (void)paragraph->run();
  auto mark = db->prepare("INSERT OR REPLACE INTO reading_marks (id, paragraph_id, note, who, pass, done, at, at_seq) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!mark) __builtin_trap();
  for (int i = 1; i <= 8; ++i) mark->bind(i, field());
  (void)mark->run();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and kept, so the copy is made once per process.
  static World* world = new World();
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    write_file(world->path, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  } else {
    // Starting again from the saved bytes keeps one input's rows out of the next, so a crash can
    // be replayed from its input alone.
    write_file(world->path, world->pristine);
    fill_rows(world->path, quirel::fuzz::fields(data + 1, size - 1));
  }
  // Both outcomes are dropped because a refusal is an acceptable answer to a damaged copy.
  world->h.call("copy_read", {{"path", world->path}});
  world->h.call("proof_marks", {{"path", world->path}});
  return 0;
}
