/*
 * Builds a complete reading copy as a database file and returns the id that marks that delivery.
 * write_copy_file opens and shapes the file, has write_text_rows carry the chapters, scenes and
 * paragraphs across, and lastly stores the header as keys with text values. The text goes in first
 * because read() takes a file as a copy only once its format row holds kProofFormat.
 */
#include "proof/copy_file.h"

#include <ctime>
#include <utility>

#include "db/book_file.h"
#include "db/migrate.h"
#include "db/uuid.h"
#include "proof/copy_header.h"

namespace quirel::proof {

namespace {

// Rows go in parent first, so a scene or paragraph refers to a row already inserted. tx is
// declared before the statements, so on an early return they are destroyed before it.
Status write_text_rows(db::Connection& db, const book::Book& book) {
  QUIREL_ASSIGN(auto tx, db::Transaction::begin(db));
  QUIREL_ASSIGN(auto chapter_row, db.prepare("INSERT INTO chapters (id, title, position, drop_cap) VALUES (?1, ?2, ?3, ?4)"));
  QUIREL_ASSIGN(auto scene_row, db.prepare("INSERT INTO scenes (id, chapter_id, position, title) VALUES (?1, ?2, ?3, ?4)"));
  QUIREL_ASSIGN(auto paragraph_row,
                db.prepare("INSERT INTO paragraphs (id, scene_id, position, text, parents, marks) "
                           "VALUES (?1, ?2, ?3, ?4, '[]', ?5)"));
  std::int64_t c = 0;
  for (const auto& chapter : book.chapters) {
    // SQLite refuses new values for a statement that has run and not been reset.
    chapter_row.reset();
    chapter_row.bind(1, chapter.id).bind(2, chapter.title).bind(3, c++).bind(4, chapter.drop_cap);
    QUIREL_TRY(chapter_row.run());
    std::int64_t s = 0;
    for (const auto& scene : chapter.scenes) {
      scene_row.reset();
      scene_row.bind(1, scene.id).bind(2, chapter.id).bind(3, s++).bind(4, scene.title);
      QUIREL_TRY(scene_row.run());
      // Positions count from 0 within the parent: scenes of three and two paragraphs give 0, 1, 2
      // and then 0, 1.
      std::int64_t p = 0;
      for (const auto& paragraph : scene.paragraphs) {
        paragraph_row.reset();
        paragraph_row.bind(1, paragraph.id).bind(2, scene.id).bind(3, p++).bind(4, paragraph.text);
        paragraph_row.bind(5, book::marks_text(paragraph.marks));
        QUIREL_TRY(paragraph_row.run());
      }
    }
  }
  return tx.commit();
}

}  // namespace

std::string made_text(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Floor, not truncation: a moment before 1970 keeps a fraction in [0, 1).
  const auto secs = floor<seconds>(when);
  // In [0, 1e9): what is left of the second after the floor.
  const auto nanos = static_cast<unsigned>(duration_cast<nanoseconds>(when - secs).count());
  const std::time_t t = static_cast<std::time_t>(secs.time_since_epoch().count());
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf, n);
  if (nanos != 0) {
    // Nine digits, then the trailing groups of three zeros a coarser clock leaves.
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09u", nanos % 1000000000u);
    std::string digits(frac);
    // The lengths count the point: 120000000 gives ".120000000", cut to ".120", and 123456000
    // gives ".123456". The test for millions comes first, since its multiples pass the test for
    // thousands too.
    if (nanos % 1000000 == 0) {
      digits.resize(4);
    } else if (nanos % 1000 == 0) {
      digits.resize(7);
    }
    out += digits;
  }
  out += "+00:00";
  return out;
}

Result<std::string> write_copy_file(const std::string& path, const book::Book& book, const CopyLabels& labels,
                                    std::chrono::system_clock::time_point made) {
  std::string delivery = db::new_uuid();
  const std::string made_at = made_text(made);
  QUIREL_ASSIGN(auto db, db::check_book_file_kind(path));
  QUIREL_TRY(db::set_book_pragmas(db));
  QUIREL_TRY(db::migrate(db));
  QUIREL_TRY(db.exec("DROP TABLE IF EXISTS log"));
  QUIREL_TRY(write_text_rows(db, book));

  // Each row commits on its own, outside the text's transaction.
  QUIREL_ASSIGN(auto put, db.prepare("INSERT OR REPLACE INTO meta (k, v) VALUES (?1, ?2)"));
  // The table below holds views, so these strings need names that outlive the loop; a temporary
  // from to_string would be gone before the bind.
  const std::string version = std::to_string(db::kSchemaVersion);
  const std::string at_seq = std::to_string(labels.at_seq);
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"format", kProofFormat},   {"schema_version", version}, {"book_id", book.id},
      {"title", book.title},      {"byline", labels.byline},   {"draft", labels.draft},
      {"reader", labels.reader},  {"delivery", delivery},      {"at_seq", at_seq},
      {"made", made_at},
  };
  for (const auto& [k, v] : rows) {
    put.reset();
    put.bind(1, k).bind(2, v);
    QUIREL_TRY(put.run());
  }
  return delivery;
}

}  // namespace quirel::proof
