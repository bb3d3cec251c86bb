// The books the writer has had open and the one to come back to: two small
// text files in the data folder. A convenience only: no failure of these
// files ever reaches the writer, and nothing here needs them to exist.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/folders.h"

namespace quirel {

inline constexpr std::size_t kRecentBooksCap = 8;

// The two files' paths; none while the data folder is absent (empty).
std::optional<std::string> recent_books_file(const Folders& folders);
std::optional<std::string> last_book_file(const Folders& folders);

// The recent books, newest first: at most eight lines that name existing
// files. Empty without the folder, the file, or valid UTF-8.
std::vector<std::string> read_recent_books(const Folders& folders);

// The last book when the file names an existing file.
std::optional<std::string> read_last_book(const Folders& folders);

// Makes `path` the last book and the newest recent one, rewriting both files
// whole. A relative path is made absolute first, so the lists never depend
// on the working folder of whoever reads them.
void remember_book(const Folders& folders, const std::string& path);

// Copies a list file of an older data folder to `to` whole and durably, as
// much of it as a list is ever read; false when there was nothing to copy or
// the copy failed.
bool copy_list_file(const std::string& from, const std::string& to);

// The last-book rule of closing a book: the file goes unless it names another
// book than the one being put down.
void forget_last_book(const Folders& folders, const std::optional<std::string>& closed);

// Whether two paths are equal component by component: repeated and trailing
// separators and "." components make no difference; names compare exactly.
bool same_path(const std::string& a, const std::string& b);

// The name a recent entry shows: the file name without its extension, or
// "Untitled" when the path has no final component.
std::string recent_name(const std::string& path);

// `path` against the current working folder when it is relative; unchanged
// when absolute or when the working folder cannot be had.
std::string absolute_path(const std::string& path);

}  // namespace quirel
