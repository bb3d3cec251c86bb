// The user's own dictionary: the personal word list the desktop's programs
// share through the spell-checking layer, `enchant/<language>.dic` in the
// configuration folder, UTF-8, one word a line. Words an older Quirel kept
// under Microsoft/Spelling are moved into it once.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "spelling/word_set.h"

namespace quirel::spelling {

// The words of a `default.dic`: after the bytes FF FE the text is UTF-16LE
// (an odd last byte dropped), else UTF-8 less any leading U+FEFF; bad units
// and sequences read as U+FFFD. Lines are trimmed; blank lines and lines
// starting "#" are skipped.
std::vector<std::string> dictionary_words(std::string_view bytes);

// `<config>/enchant/<tag>.dic`, the tag written as the layer writes it
// ("en_US").
std::string dictionary_path(std::string_view config, std::string_view tag);

// `<config>/Microsoft/Spelling/<tag>/default.dic`, where the words were kept.
std::string old_dictionary_path(std::string_view config, std::string_view tag);

// The words of one dictionary file; none when it is missing or unreadable.
std::vector<std::string> read_dictionary(const std::string& path);

// Hands each word of one dictionary file to `take`, after telling `expect`
// about how many to expect; nothing when it is missing or unreadable.
void each_dictionary_word(const std::string& path, const std::function<void(std::size_t)>& expect,
                          const std::function<void(std::string_view)>& take);

// Moves the words of every old `default.dic` that holds any into the
// language's file, then renames the old file aside so it is read once.
// An old file whose words could not be written stays where it is.
void move_old_dictionaries(std::string_view config);

// What a file looked like when last read or written: another program's
// change to it shows as a different stamp.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long changed_ns = 0;
  long long modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp stamp_of(const std::string& path);

// Every word of every language's file, in lower case. Another program may
// add words at any time, so each look checks the files' stamps; the words
// are read again only when a file came, went or changed, not on every look
// (a large list takes a good part of a second to read).
class AllUsersWords {
 public:
  const WordSet& current(std::string_view config);

 private:
  struct Stamp {
    std::string path;
    FileStamp file;
    bool operator==(const Stamp&) const = default;
  };
  std::vector<Stamp> stamps_;
  bool read_once_ = false;
  WordSet words_;
};

// Appends each word the file does not hold yet as a line in the file's own
// encoding (UTF-16LE after FF FE, else UTF-8; a new file is UTF-8), ending a
// last line that has no line break first. The file is rewritten whole
// beside itself and renamed into place.
Status add_to_dictionary(const std::string& path, const std::vector<std::string>& words);

// Appends one word the caller knows the file lacks, as above, without
// reading or rewriting the rest: the file's first and last bytes give its
// encoding, line breaks and whether its last line is ended, and the file
// is flushed to disk before the answer. A missing file, or a UTF-16 one cut
// mid-unit, is written whole as above.
Status append_to_dictionary(const std::string& path, const std::string& word);

}  // namespace quirel::spelling
