// The user's own dictionary: one `default.dic` per language folder under
// Microsoft/Spelling in the roaming folder, one word a line, shared with any
// other program that keeps the same layout.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quirel::spelling {

// The words of a `default.dic`: after the bytes FF FE the text is UTF-16LE
// (an odd last byte dropped), else UTF-8 less any leading U+FEFF; bad units
// and sequences read as U+FFFD. Lines are trimmed; blank lines and lines
// starting "#" are skipped.
std::vector<std::string> dictionary_words(std::string_view bytes);

// `<roaming>/Microsoft/Spelling/<tag>/default.dic`.
std::string dictionary_path(std::string_view roaming, std::string_view tag);

// The words of one dictionary file; none when it is missing or unreadable.
std::vector<std::string> read_dictionary(const std::string& path);

// Every word of every language's file, in lower case.
std::set<std::string> user_words(std::string_view roaming);

// Appends `word` as a line in the file's own encoding (UTF-16LE after FF FE,
// else UTF-8; a new file is UTF-8), ending a last line that has no line break
// first. A word the file already holds is not written again. The file is
// rewritten whole beside itself and renamed into place.
Status add_to_dictionary(const std::string& path, std::string_view word);

}  // namespace quirel::spelling
