#include "book/book_lists.h"

#include <climits>
#include <filesystem>

#include "base/files.h"
#include "base/text.h"
#include "book/target_path.h"

namespace quirel {

namespace {

namespace fs = std::filesystem;

// At most `cap` bytes of the list file, cut back to whole lines when the file
// is longer: a huge file costs no more than the entries it may hold.
std::optional<std::string> read_whole(const std::string& file, std::size_t cap) {
  auto text = read_regular_file(file, cap + 1, Overlong::truncate);
  if (!text) return std::nullopt;
  if (text->size() > cap) {
    auto lf = text->rfind('\n', cap);
    text->resize(lf == std::string::npos ? 0 : lf);
  }
  if (!valid_utf8(*text)) return std::nullopt;
  return std::move(text).value();
}

// What one entry can need: a whole path and its line break.
constexpr std::size_t kEntryBytes = PATH_MAX + 1;

// Replaces the file's content whole; every failure is ignored.
void write_whole(const std::string& file, const std::string& text) { (void)replace_file(file, text); }

// A NUL would have the file calls look at the path cut short there, so an
// entry holding one names no file, whatever the part before it names.
bool names_a_file(const std::string& path) {
  std::error_code ec;
  return !path.empty() && !has_nul(path) && fs::is_regular_file(path, ec);
}

std::optional<std::string> in_data_folder(const Folders& folders, const char* name) {
  if (folders.data.empty()) return std::nullopt;
  return (fs::path(folders.data) / name).string();
}

// The components that decide path equality: the root, then every name that
// is neither empty nor "." (a leading "." of a relative path is kept).
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (!path.empty() && path.front() == '/') out.push_back("/");
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(i, slash - i);
    if (!part.empty() && (part != "." || (out.empty() && i == 0))) out.push_back(part);
    i = slash + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> recent_books_file(const Folders& folders) {
  return in_data_folder(folders, "recent-books.txt");
}

std::optional<std::string> last_book_file(const Folders& folders) { return in_data_folder(folders, "last-book.txt"); }

std::vector<std::string> read_recent_books(const Folders& folders) {
  std::vector<std::string> out;
  auto file = recent_books_file(folders);
  if (!file) return out;
  auto text = read_whole(*file, kRecentBooksCap * kEntryBytes);
  if (!text) return out;
  std::string_view rest = *text;
  while (!rest.empty() && out.size() < kRecentBooksCap) {
    auto lf = rest.find('\n');
    std::string line(trim_white_space(rest.substr(0, lf)));
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (names_a_file(line)) out.push_back(std::move(line));
  }
  return out;
}

std::optional<std::string> read_last_book(const Folders& folders) {
  auto file = last_book_file(folders);
  if (!file) return std::nullopt;
  auto text = read_whole(*file, kEntryBytes);
  if (!text) return std::nullopt;
  std::string path(trim_white_space(*text));
  if (!names_a_file(path)) return std::nullopt;
  return path;
}

std::string absolute_path(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code ec;
  auto full = fs::absolute(path, ec);
  return ec ? path : full.string();
}

void remember_book(const Folders& folders, const std::string& given) {
  auto last = last_book_file(folders);
  auto recent = recent_books_file(folders);
  if (!last || !recent) return;
  // A line break would split the entry in two, a NUL cut it short.
  if (given.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) return;
  std::string path = absolute_path(given);
  if (!make_folders(fs::path(*last).parent_path().string())) return;
  write_whole(*last, path);

  std::vector<std::string> list = read_recent_books(folders);
  std::erase_if(list, [&](const std::string& p) { return same_path(p, path); });
  list.insert(list.begin(), path);
  if (list.size() > kRecentBooksCap) list.resize(kRecentBooksCap);
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) text += '\n';
    text += list[i];
  }
  write_whole(*recent, text);
}

bool copy_list_file(const std::string& from, const std::string& to) {
  auto text = read_whole(from, kRecentBooksCap * kEntryBytes);
  return text && replace_file(to, *text);
}

void forget_last_book(const Folders& folders, const std::optional<std::string>& closed) {
  auto file = last_book_file(folders);
  if (!file) return;
  auto last = read_last_book(folders);
  if (last && closed && !same_file(*last, *closed)) return;
  std::error_code ec;
  fs::remove(*file, ec);
}

bool same_path(const std::string& a, const std::string& b) { return components(a) == components(b); }

std::string recent_name(const std::string& path) {
  auto parts = components(path);
  if (parts.empty() || parts.back() == "/" || parts.back() == "..") return "Untitled";
  std::string_view name = parts.back();
  // A lone leading "." in a relative path is the working folder, not a name.
  if (name == ".") return "Untitled";
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

}  // namespace quirel
