/*
 * Wraps SQLite's C handles in owning types and turns its result codes into Status and Result
 * values. A Connection prepares Statements, which are bound, stepped, and read column by column
 * while a row is current. Engine failures after the open pass through one helper, which needs the
 * connection's last error still in place. A Transaction borrows its Connection by pointer, so that
 * Connection must neither move nor go away before the Transaction ends.
 */
#include "db/sqlite.h"

#include "db/side_file_guard.h"
#include "held_elsewhere.h"

namespace quirel::db {

namespace {

// The engine's failure on connection `h` as an Error. A side file the guard
// refused while the connection was in use is named, where the engine would
// only say it could not open a file, or could not write a file only read.
Error failure(sqlite3* h, std::string text) {
  // Extended codes keep the primary code in the low byte: SQLITE_READONLY_ROLLBACK is 776, and 776
  // & 0xff gives 8, SQLITE_READONLY. Without the mask the comparisons below would miss such
  // variants.
  int code = h ? (sqlite3_extended_errcode(h) & 0xff) : SQLITE_OK;
  if (code == SQLITE_CANTOPEN || code == SQLITE_READONLY) {
    const char* main = sqlite3_db_filename(h, "main");
    // An in-memory or temporary database has an empty name, and so no side file to look for.
    if (main && *main) {
      if (auto side = untrusted_side_file(main)) return Error::message(untrusted_side_text(*side));
    }
  }
  return Error::sqlite(std::move(text));
}

}  // namespace

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // sqlite3_close_v2 puts off the real close while statements are unfinalized, so a Statement
    // may be destroyed after its Connection.
    if (h_) sqlite3_close_v2(h_);
    h_ = std::exchange(other.h_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (h_) sqlite3_close_v2(h_);
}

Result<Connection> Connection::open(const std::string& path, int flags, const char* vfs) {
  sqlite3* h = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &h, flags, vfs);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. Its message lives in that handle, so it is
    // copied before the close.
    std::string text = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    if (h) sqlite3_close_v2(h);
    return Error::sqlite(text);
  }
  sqlite3_extended_result_codes(h, 1);
  return Connection(h);
}

Status Connection::exec(std::string_view sql) {
  // sqlite3_exec wants a terminating NUL, which a string_view does not promise.
  std::string owned(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(h_, owned.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string text = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return failure(h_, std::move(text));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  // The length is passed, so no terminated copy is needed. Only the first statement in the text is
  // compiled.
  int rc = sqlite3_prepare_v2(h_, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK) return last_error();
  return Statement(h_, s);
}

Error Connection::last_error() const { return failure(h_, sqlite3_errmsg(h_)); }
std::int64_t Connection::changes() const { return sqlite3_changes64(h_); }
std::int64_t Connection::total_changes() const { return sqlite3_total_changes64(h_); }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(h_); }
bool Connection::in_transaction() const { return h_ && !sqlite3_get_autocommit(h_); }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (s_) sqlite3_finalize(s_);
    db_ = std::exchange(other.db_, nullptr);
    s_ = std::exchange(other.s_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (s_) sqlite3_finalize(s_);
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes the engine copy the bytes, so the caller's buffer may go before the
  // step. Indexes count from 1, unlike columns, which count from 0.
  sqlite3_bind_text64(s_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}
Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(s_, index, value);
  return *this;
}
Statement& Statement::bind(int index, double value) {
  sqlite3_bind_double(s_, index, value);
  return *this;
}
Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(s_, index);
  return *this;
}
Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}
Statement& Statement::bind_blob(int index, const void* data, std::size_t size) {
  sqlite3_bind_blob64(s_, index, data, size, SQLITE_TRANSIENT);
  return *this;
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return failure(db_, sqlite3_errmsg(db_));
}

// Rows are stepped past and dropped. The statement is not reset here: call reset() before binding
// it again, as the engine refuses a bind on a stepped statement.
Status Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return std::move(r).error();
    if (!r.value()) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(s_);
  // sqlite3_reset alone keeps the old values; cleared, a parameter left unbound next time is NULL.
  sqlite3_clear_bindings(s_);
}

int Statement::column_count() const { return sqlite3_column_count(s_); }
int Statement::column_type(int col) const { return sqlite3_column_type(s_, col); }

std::string Statement::text(int col) const { return std::string(text_view(col)); }

// The view points into the statement's own memory and ends with the next step, reset or finalize.
// The text is fetched before its size, because fetching may convert the value and change its byte
// count. NULL reads as empty.
std::string_view Statement::text_view(int col) const {
  const unsigned char* p = sqlite3_column_text(s_, col);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s_, col)));
}

std::optional<std::string> Statement::optional_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::int64_t Statement::int64(int col) const { return sqlite3_column_int64(s_, col); }
double Statement::real(int col) const { return sqlite3_column_double(s_, col); }
std::string Statement::column_name(int col) const {
  const char* n = sqlite3_column_name(s_, col);
  return n ? n : "";
}

Error Statement::type_error(int col) const {
  // Indexed by the engine's type codes, 1 for integer to 5 for NULL; slot 0 is filler. An integer
  // in column 2 named "position" gives "Invalid column type Integer at index: 2, name: position".
  static constexpr const char* kTypeNames[] = {"Null", "Integer", "Real", "Text", "Blob", "Null"};
  int type = column_type(col);
  const char* name = type >= 0 && type <= SQLITE_NULL ? kTypeNames[type] : "Null";
  return Error::sqlite(std::string("Invalid column type ") + name + " at index: " + std::to_string(col) +
                       ", name: " + column_name(col));
}

Result<std::string> Statement::text_value(int col) const {
  // The type is asked first, since reading text converts a number and its type is then undefined.
  // text() takes the converted value; this refuses it.
  if (column_type(col) != SQLITE_TEXT) return type_error(col);
  return text(col);
}

Result<std::optional<std::string>> Statement::optional_text_value(int col) const {
  if (is_null(col)) return std::optional<std::string>();
  QUIREL_ASSIGN(auto value, text_value(col));
  return std::optional<std::string>(std::move(value));
}

Result<std::int64_t> Statement::int_value(int col) const {
  if (column_type(col) != SQLITE_INTEGER) return type_error(col);
  return int64(col);
}

Result<std::optional<std::int64_t>> Statement::optional_int_value(int col) const {
  if (is_null(col)) return std::optional<std::int64_t>();
  QUIREL_ASSIGN(auto value, int_value(col));
  return std::optional<std::int64_t>(value);
}

bool held_elsewhere(const Error& error) {
  // Every failure carries the engine's text, and a lock met past the wait
  // always says one of these; a BUSY of the program's own making ("cannot
  // commit transaction - SQL statements in progress") says something else.
  return error.kind() == Error::Kind::Sqlite &&
         (error.text() == sqlite3_errstr(SQLITE_BUSY) || error.text() == sqlite3_errstr(SQLITE_LOCKED));
}

Error refusal_on(const std::string& path, Error error) {
  if (held_elsewhere(error)) return Error::message(platform::held_elsewhere_text(path));
  return error;
}

Result<Transaction> Transaction::begin(Connection& db, bool immediate) {
  // IMMEDIATE takes the write lock now, so a busy database fails here and not at the first write.
  QUIREL_TRY(db.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN"));
  return Transaction(&db);
}

Transaction::~Transaction() {
  // SQLite ends a transaction by itself after some errors, such as a full disk, so the state is
  // checked before rolling back.
  if (db_ && db_->in_transaction()) (void)db_->exec("ROLLBACK");
}

Status Transaction::commit() {
  // On failure db_ stays set, so the destructor still rolls back; on success it is cleared, and
  // commit() must not be called again.
  QUIREL_TRY(db_->exec("COMMIT"));
  db_ = nullptr;
  return {};
}

}  // namespace quirel::db
