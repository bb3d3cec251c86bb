#include "db/safety_check.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/text.h"
#include "db/no_waiting.h"
#include "db/side_file_guard.h"

namespace quirel::db {

namespace {

// The engine's own bookkeeping tables, admitted as tables in every kind. They
// are not on any kind's list, so an index on one of them is still refused.
constexpr std::array<std::string_view, 5> kEngineTables = {"sqlite_sequence", "sqlite_stat1", "sqlite_stat2",
                                                           "sqlite_stat3", "sqlite_stat4"};

struct CatalogueRow {
  std::string type;
  std::string name;
  std::string tbl_name;
  std::optional<std::string> sql;
};

// One decoded character of a statement: its code point and its bytes.
struct Char {
  gunichar c;
  std::string_view bytes;
};

std::vector<Char> decode(std::string_view text) {
  std::vector<Char> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char* p = text.data() + i;
    gunichar c = g_utf8_get_char_validated(p, static_cast<gssize>(text.size() - i));
    std::size_t len = 1;
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      // Not UTF-8: the stray byte stands alone as a character of its own.
      c = 0xFFFD;
    } else {
      len = static_cast<std::size_t>(g_utf8_next_char(p) - p);
    }
    out.push_back({c, text.substr(i, len)});
    i += len;
  }
  return out;
}

// Letters and numbers of any script, and "_". Unicode's Alphabetic property
// also takes in some combining vowel signs; leaving them out only splits such
// a word into more tokens, which can make the check stricter, never looser.
bool is_word_char(gunichar c) {
  if (c == '_') return true;
  if (c < 0x80) return g_ascii_isalnum(static_cast<gchar>(c));
  switch (g_unichar_type(c)) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// Full upper-casing, the same whatever the process locale: ASCII is mapped
// directly (a Turkish locale would otherwise turn "i" into a dotted capital
// and let "virtual" slip past), the rest one character at a time.
void append_upper(std::string& out, const Char& ch) {
  if (ch.c < 0x80) {
    out.push_back(g_ascii_toupper(static_cast<gchar>(ch.c)));
    return;
  }
  gchar* up = g_utf8_strup(ch.bytes.data(), static_cast<gssize>(ch.bytes.size()));
  out += up;
  g_free(up);
}

struct Token {
  std::string text;
  bool word = false;
};

std::vector<Token> tokenize(std::string_view sql) {
  std::vector<Char> chars = decode(sql);
  std::vector<Token> tokens;
  std::size_t i = 0;
  const std::size_t n = chars.size();
  while (i < n) {
    gunichar c = chars[i].c;
    if (c == '\'' || c == '"' || c == '`') {
      ++i;
      while (i < n && chars[i].c != c) ++i;
      if (i < n) ++i;
    } else if (c == '[') {
      while (i < n && chars[i].c != ']') ++i;
      if (i < n) ++i;
    } else if (c == '-' && i + 1 < n && chars[i + 1].c == '-') {
      while (i < n && chars[i].c != '\n') ++i;
    } else if (c == '/' && i + 1 < n && chars[i + 1].c == '*') {
      i += 2;
      while (i < n && !(chars[i].c == '*' && i + 1 < n && chars[i + 1].c == '/')) ++i;
      i = std::min(n, i + 2);
    } else if (is_white_space(c)) {
      ++i;
    } else if (is_word_char(c)) {
      Token word{{}, true};
      while (i < n && is_word_char(chars[i].c)) append_upper(word.text, chars[i++]);
      tokens.push_back(std::move(word));
    } else {
      tokens.push_back({std::string(chars[i].bytes), false});
      ++i;
    }
  }
  return tokens;
}

std::string quoted(std::string_view name) { return "\u201C" + std::string(name) + "\u201D"; }

bool contains(std::span<const std::string_view> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::optional<std::string> table_finding(const CatalogueRow& row, const std::vector<Token>& tokens,
                                         std::span<const std::string_view> tables) {
  if (!contains(tables, row.name) && !contains(kEngineTables, row.name)) {
    return "a table called " + quoted(row.name);
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i].text;
    bool computes = t == "AS" || t == "CHECK" || t == "USING" || t == "VIRTUAL" || t == "GENERATED" ||
                    (t == "DEFAULT" && i + 1 < tokens.size() && tokens[i + 1].text == "(");
    if (computes) return "a table " + quoted(row.name) + " that computes its own values";
  }
  return std::nullopt;
}

std::optional<std::string> index_finding(const CatalogueRow& row, const std::vector<Token>& tokens,
                                         std::span<const std::string_view> tables) {
  if (!contains(tables, row.tbl_name)) return "an index on " + quoted(row.tbl_name);
  if (!row.sql) return std::nullopt;  // the engine's own index for a PRIMARY KEY or UNIQUE
  auto over_expression = "an index " + quoted(row.name) + " over an expression";
  auto open = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.text == "("; });
  if (open == tokens.end() || open + 1 == tokens.end() || tokens.back().text != ")") return over_expression;
  for (auto it = open + 1; it + 1 < tokens.end(); ++it) {
    if (!it->word && it->text != ",") return over_expression;
  }
  return std::nullopt;
}

std::optional<std::string> finding_for(const CatalogueRow& row, std::span<const std::string_view> tables) {
  auto tokens = row.sql ? tokenize(*row.sql) : std::vector<Token>{};
  if (row.type == "table") return table_finding(row, tokens, tables);
  if (row.type == "index") return index_finding(row, tokens, tables);
  return "a " + row.type + " called " + quoted(row.name);
}

// Reads one catalogue column as text; NULL only where allowed.
Result<std::optional<std::string>> catalogue_text(const Statement& st, int col, bool nullable) {
  if (nullable && st.column_type(col) == SQLITE_NULL) return std::optional<std::string>{};
  QUIREL_ASSIGN(std::string text, st.text_value(col));
  const gchar* bad = nullptr;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &bad)) {
    return Error::sqlite("invalid utf-8 sequence from index " + std::to_string(bad - text.data()));
  }
  return std::optional<std::string>(std::move(text));
}

Result<std::vector<CatalogueRow>> read_catalogue(Connection& db) {
  QUIREL_ASSIGN(auto st, db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master"));
  std::vector<CatalogueRow> rows;
  for (;;) {
    QUIREL_ASSIGN(bool more, st.step());
    if (!more) break;
    CatalogueRow row;
    QUIREL_ASSIGN(auto type, catalogue_text(st, 0, false));
    QUIREL_ASSIGN(auto name, catalogue_text(st, 1, false));
    QUIREL_ASSIGN(auto tbl_name, catalogue_text(st, 2, false));
    QUIREL_ASSIGN(row.sql, catalogue_text(st, 3, true));
    row.type = std::move(*type);
    row.name = std::move(*name);
    row.tbl_name = std::move(*tbl_name);
    rows.push_back(std::move(row));
  }
  return rows;
}

Status configure(Connection& db) {
  sqlite3* h = db.raw();
  if (sqlite3_busy_timeout(h, kBusyWaitMs) != SQLITE_OK) return db.last_error();
  if (sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK) return db.last_error();
  if (sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) != SQLITE_OK) return db.last_error();
  return {};
}

// The engine reads a name beginning "file:" as a URI (this build turns URI
// names on for every open) and ":memory:" as no file at all. A relative path
// is given a "./" so that every path names the file it spells.
std::string literal_path(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  return "./" + path;
}

// The name as a URI that names exactly the file `path` spells.
std::string file_uri(const std::string& path, std::string_view query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = path.front() == '/' ? "file://" : "file:./";
  for (unsigned char c : path) {
    if (g_ascii_isalnum(static_cast<gchar>(c)) || c == '/' || c == '.' || c == '_' || c == '-' || c == '~') {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 15]);
    }
  }
  uri += query;
  return uri;
}

// Whether the file's header says write-ahead mode.
bool write_ahead(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  unsigned char header[20] = {};
  bool wal = ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
             (header[18] == 2 || header[19] == 2);
  ::close(fd);
  return wal;
}

bool regular_file(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// How a file another program owns is opened without making anything beside
// it. A file in write-ahead mode would get a "-wal" and a "-shm" from any
// reader, so while its program has it open (both are there) it is read
// through them, as that program's own readers do, seeing every change it
// has committed; otherwise no program has it open in that mode and the file
// alone is whole, so it is read as a file nobody changes. A program that
// opens it in the moment of that reading can make that one read fail or see
// a half-copied change; the next read sees it whole.
std::pair<std::string, int> read_only_name(const std::string& path) {
  const int flags = SQLITE_OPEN_READONLY;
  if (!write_ahead(path) || (regular_file(path + "-wal") && regular_file(path + "-shm"))) {
    return {literal_path(path), flags};
  }
  return {file_uri(path, "?immutable=1"), flags | SQLITE_OPEN_URI};
}

}  // namespace

std::vector<std::string> sql_tokens(std::string_view sql) {
  std::vector<std::string> out;
  for (Token& t : tokenize(sql)) out.push_back(std::move(t.text));
  return out;
}

Result<Connection> open_file_of_kind(const std::string& path, std::string_view kind, Access access) {
  if (auto nul = path.find('\0'); nul != std::string::npos) {
    return Error::sqlite("nul byte found in provided data at position: " + std::to_string(nul));
  }
  // A pipe, a device or a folder is no file of any kind: the engine would
  // answer a bare I/O error for it, or read what another program writes.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Error::message("File is damaged or not a " + std::string(kind) + " file. (not a regular file)");
  }
  // A file only read is refused over such a side file too: the engine would
  // read a planted log over it, and answer a planted journal as a file it
  // cannot write, as if the file itself were damaged.
  if (auto side = untrusted_side_file(literal_path(path))) {
    return Error::message("Not opened \u2014 " + untrusted_side_text(*side));
  }
  auto [name, mode] = access == Access::ReadOnly
                          ? read_only_name(path)
                          : std::pair(literal_path(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  QUIREL_ASSIGN(Connection db,
                Connection::open(name, mode | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, guarded_vfs()));
  QUIREL_TRY(configure(db));
  return db;
}

Result<Connection> open_existing_file(const std::string& path) {
  if (path.find('\0') != std::string::npos || !regular_file(path)) return Error::message("No file to open.");
  QUIREL_ASSIGN(Connection db, Connection::open(literal_path(path),
                                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                                                guarded_vfs()));
  QUIREL_TRY(configure(db));
  return db;
}

Status check_catalogue(Connection& db, std::span<const std::string_view> tables, std::string_view kind) {
  auto rows = read_catalogue(db);
  // A file another program holds locked is not damaged: the caller says so
  // in its own words.
  if (!rows && held_elsewhere(rows.error())) return rows.error();
  if (!rows) {
    return Error::message("File is damaged or not a " + std::string(kind) + " file. (" + rows.error().text() + ")");
  }
  for (const CatalogueRow& row : rows.value()) {
    if (auto finding = finding_for(row, tables)) {
      return Error::message("Not opened \u2014 this file holds " + *finding + ", which no " + std::string(kind) +
                            " file has.");
    }
  }
  return {};
}

Result<Connection> check_file_kind(const std::string& path, std::span<const std::string_view> tables,
                                   std::string_view kind, Access access) {
  QUIREL_ASSIGN(Connection db, open_file_of_kind(path, kind, access));
  QUIREL_TRY(check_catalogue(db, tables, kind));
  if (access == Access::ReadWrite) {
    // EXTRA syncs the folder once a journal is deleted: a journal still named
    // there after a power cut would roll the last answered write back. (The
    // setting needs the catalogue read; a rollback that read made undoes
    // nothing answered, and is made again should the power fail.)
    QUIREL_TRY(db.exec("PRAGMA synchronous = EXTRA"));
  }
  return db;
}

}  // namespace quirel::db
