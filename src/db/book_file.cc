#include "db/book_file.h"

#include <limits>

#include "base/text.h"
#include "db/migrate.h"
#include "db/safety_check.h"

namespace quirel::db {

namespace {

// An optional sign, then decimal digits and nothing else, within 64 bits.
std::optional<std::int64_t> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

Result<Connection> open_and_admit(const std::string& path, const std::function<Status(Connection&)>& admit) {
  QUIREL_ASSIGN(Connection db, check_book_file_kind(path));
  // Setting the journal mode rewrites the header of a file in another mode,
  // so nothing is set before the file is known to be a book.
  QUIREL_TRY(check_book_kind(db));
  QUIREL_TRY(set_book_pragmas(db));
  // Begun deferred, so an up-to-date book is only read; a refusal rolls back
  // whatever the migration wrote. A read that turns into a write while
  // another program writes is refused by the engine at once, without the
  // busy wait (waiting there could deadlock), so a book the migration must
  // write is begun again asking for the write lock first, which waits that
  // program out like any other lock.
  bool refused_at_once = false;
  auto attempt = [&](bool immediate) -> Status {
    QUIREL_ASSIGN(Transaction tx, Transaction::begin(db, immediate));
    Status done = check_book_format(db);
    if (done) done = admit(db);
    if (done) return tx.commit();
    // Asked before the rollback: a write refused while the read goes on.
    refused_at_once = held_elsewhere(done.error()) && sqlite3_txn_state(db.raw(), "main") == SQLITE_TXN_READ;
    return done;
  };
  Status done = attempt(false);
  if (!done && refused_at_once) done = attempt(true);
  QUIREL_TRY(done);
  return db;
}

}  // namespace

Result<Connection> check_book_file_kind(const std::string& path) {
  return check_file_kind(path, kBookTables, kBookKind);
}

Result<Connection> open_book_file(const std::string& path) {
  return open_book_file(path, [](Connection&) -> Status { return {}; });
}

Result<Connection> open_book_file(const std::string& path, const std::function<Status(Connection&)>& admit) {
  return refusal_on(path, open_and_admit(path, admit));
}

Result<Connection> open_book_file_as_is(const std::string& path) {
  QUIREL_ASSIGN(Connection db, check_book_file_kind(path));
  QUIREL_TRY(check_book_kind(db));
  {
    // Asked without setting it: the question alone writes nothing.
    QUIREL_ASSIGN(Statement st, db.prepare("PRAGMA journal_mode"));
    QUIREL_ASSIGN(bool row, st.step());
    if (!row || !equals_ignoring_ascii_case(st.text(0), "delete")) return Error::message("Book needs its settings.");
  }
  if (schema_version_of(db) != kSchemaVersion) return Error::message("Book needs migrating.");
  QUIREL_TRY(set_book_pragmas(db));
  // The migration runs inside a transaction that is given up the moment it
  // would write: a book that needs anything is left for the ordinary open.
  QUIREL_TRY(db.exec("BEGIN"));
  Status migrated = migrate(db);
  bool wrote = sqlite3_txn_state(db.raw(), "main") == SQLITE_TXN_WRITE;
  if (!migrated || wrote) {
    (void)db.exec("ROLLBACK");
    if (!migrated) return migrated.error();
    return Error::message("Book needs migrating.");
  }
  QUIREL_TRY(db.exec("COMMIT"));
  return db;
}

Status copy_book_as_committed(Connection& book, const std::string& to) {
  QUIREL_ASSIGN(Connection copy, check_book_file_kind(to));
  sqlite3_backup* backup = sqlite3_backup_init(copy.raw(), "main", book.raw(), "main");
  if (!backup) return copy.last_error();
  // Every page in one step, so the book is read under one shared lock from
  // the first page to the last and no commit can land part-way.
  int stepped = sqlite3_backup_step(backup, -1);
  int finished = sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE) return Error::sqlite(sqlite3_errstr(stepped));
  if (finished != SQLITE_OK) return copy.last_error();
  return {};
}

Result<Connection> create_book(const std::string& path, std::string_view book_id, std::string_view title) {
  QUIREL_ASSIGN(Connection db, check_book_file_kind(path));
  QUIREL_TRY(set_book_pragmas(db));
  QUIREL_TRY(migrate(db));
  QUIREL_ASSIGN(Statement put, db.prepare("INSERT OR REPLACE INTO meta (k, v) VALUES (?1, ?2)"));
  const std::string version = std::to_string(kSchemaVersion);
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"format", kBookFormat}, {"schema_version", version}, {"book_id", book_id}, {"title", title}};
  for (const auto& [k, v] : rows) {
    put.reset();
    put.bind(1, k).bind(2, v);
    QUIREL_TRY(put.run());
  }
  return db;
}

Status set_book_pragmas(Connection& db) {
  QUIREL_ASSIGN(Statement st, db.prepare("PRAGMA journal_mode = DELETE"));
  QUIREL_ASSIGN(bool row, st.step());
  if (!row) return Error::sqlite("Query returned no rows");
  std::string mode = st.text(0);
  st = Statement();
  if (!equals_ignoring_ascii_case(mode, "delete")) {
    return Error::message("Cannot open a book in " + mode + " journal mode. Quirel needs a rollback journal.");
  }
  return db.exec("PRAGMA foreign_keys = ON");
}

Status check_book_kind(Connection& db) {
  auto format = meta_value(db, "format");
  if (!format) return Error::message("Not a Quirel book.");
  if (*format != kBookFormat) {
    return Error::message("Not a book \u2014 this file is a " + format_display_name(*format) + ".");
  }
  return {};
}

Status check_book_format(Connection& db) {
  QUIREL_TRY(check_book_kind(db));
  std::int64_t n = schema_version_of(db);
  if (n > kSchemaVersion) {
    return Error::message("Saved by a newer Quirel (format " + std::to_string(n) + "). Update Quirel to open it.");
  }
  return migrate(db);
}

std::int64_t schema_version_of(Connection& db) {
  auto v = meta_value(db, "schema_version");
  if (!v) return 0;
  return parse_decimal(*v).value_or(0);
}

std::optional<std::string> meta_value(Connection& db, std::string_view key) {
  auto st = db.prepare("SELECT v FROM meta WHERE k = ?1");
  if (!st) return std::nullopt;
  st->bind(1, key);
  auto row = st->step();
  if (!row || !row.value() || st->column_type(0) != SQLITE_TEXT) return std::nullopt;
  return st->text(0);
}

Result<std::vector<std::string>> table_column_names(Connection& db, std::string_view table) {
  // The table-valued form of PRAGMA table_info takes the name as a bound
  // value, so no name is ever pasted into the statement.
  QUIREL_ASSIGN(Statement st, db.prepare("SELECT name FROM pragma_table_info(?1)"));
  st.bind(1, table);
  std::vector<std::string> names;
  for (;;) {
    QUIREL_ASSIGN(bool row, st.step());
    if (!row) break;
    names.push_back(st.text(0));
  }
  return names;
}

std::string format_display_name(std::string_view format) {
  if (format == "quirel-proof") return "reading copy";
  if (format == "sagery-world") return "Sagery world file";
  if (format == "quirmap") return "Quirmap map";
  return std::string(format);
}

}  // namespace quirel::db
