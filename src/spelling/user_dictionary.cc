/*
 * Reads and extends users' word lists, files of one word a line in UTF-8 or little-endian UTF-16.
 * Reading goes through decoded and each_word, so callers get trimmed UTF-8 words whatever the
 * encoding. append_to_dictionary normally adds a word in place, but hands a missing file or an
 * odd-sized UTF-16 one to add_to_dictionary, which rewrites the whole file. Both carry on the
 * encoding and line-break style they find. stamp_of shows whether a file changed, which spares
 * AllUsersWords from reading the lists again.
 */
#include "spelling/user_dictionary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "spelling/words.h"

namespace quirel::spelling {

namespace {

// A dictionary far past any writer's words is not read.
constexpr std::size_t kMaxDictionaryBytes = 16u << 20;

// The first byte carries the length and the top bits, each later byte six more: U+00E9 gives 0xC3
// 0xA9. Callers must not pass a surrogate, which would come out as invalid UTF-8.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_utf16(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xFE;
}

std::string from_utf16le(std::string_view bytes) {
  std::string out;
  // Rounds down, so an odd last byte is dropped.
  std::size_t n = bytes.size() / 2;
  auto unit = [&](std::size_t k) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                 (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  };
  for (std::size_t k = 0; k < n; ++k) {
    char16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600. The extra step passes the
      // low half, which would otherwise be read again as a lone one.
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// Writes no byte-order mark, since the result goes behind text that already has one.
std::string to_utf16le(std::string_view utf8) {
  std::string out;
  auto put = [&](char16_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  std::u32string points;
  // The word came through the JSON reader, so it is valid UTF-8.
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    i += len;
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten,
      // 0x200, give 0xDE00.
      put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
  return out;
}

// UTF-8 with every bad sequence as U+FFFD.
std::string repaired_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto b = static_cast<unsigned char>(bytes[i]);
    // Stays 0 for a byte that cannot start a sequence: a continuation byte, 0xC0 or 0xC1 (overlong
    // forms only), or 0xF5 and above (past U+10FFFF).
    std::size_t len = 0;
    if (b < 0x80) {
      // A run of ASCII goes across whole: a dictionary is mostly that.
      std::size_t end = i + 1;
      while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) ++end;
      out.append(bytes.substr(i, end - i));
      i = end;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
    }
    bool ok = len > 0 && i + len <= bytes.size();
    char32_t c = 0;
    if (ok) {
      c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
      for (std::size_t k = 1; k < len && ok; ++k) {
        auto n = static_cast<unsigned char>(bytes[i + k]);
        ok = (n & 0xC0) == 0x80;
        c = (c << 6) | (n & 0x3F);
      }
      // The right shape is not enough: 0xE0 0x80 0xAF is well formed by its bits but gives 0x2F,
      // which belongs in one byte.
      ok = ok && !(len == 3 && c < 0x800) && !(len == 4 && c < 0x10000) && c <= 0x10FFFF &&
           !(c >= 0xD800 && c <= 0xDFFF);
    }
    if (ok) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      append_utf8(out, 0xFFFD);
      // Passes one byte only, so a good character behind a broken start is kept: 0xC3 0x41 gives
      // U+FFFD and then "A".
      ++i;
    }
  }
  return out;
}

std::string decoded(std::string_view bytes) {
  if (is_utf16(bytes)) return from_utf16le(bytes.substr(2));
  std::string text = repaired_utf8(bytes);
  std::string_view bom = "\xEF\xBB\xBF";
  // Marks are cut until none is left in front, as a remaining one could join the first word or
  // hide a leading "#".
  std::size_t skip = 0;
  while (text.compare(skip, bom.size(), bom) == 0) skip += bom.size();
  text.erase(0, skip);
  return text;
}

// What the careful file calls answer for a path that holds no regular file:
// that is said naming the list, anything else in the system's words.
Error not_a_list_or(const std::string& path, int code) {
  if (code == EISDIR || code == EINVAL || code == ENXIO) {
    return Error::message("The word list \u201C" + path + "\u201D is not a file, so no word can be added to it.");
  }
  return Error::io(code);
}

}  // namespace

namespace {

// The views given to take point into text, which ends with this call, so take must copy what it
// keeps. Lines are split at "\n" alone, which leaves the "\r" of a Windows break to the trim. The
// "#" test comes after the trim, so an indented comment line is passed over too.
template <typename Take>
void each_word(std::string_view bytes, Take take) {
  std::string text = decoded(bytes);
  std::string_view rest(text);
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = trim_white_space(rest.substr(0, nl));
    if (!line.empty() && line.front() != '#') take(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
}

}  // namespace

std::vector<std::string> dictionary_words(std::string_view bytes) {
  std::vector<std::string> words;
  each_word(bytes, [&](std::string_view w) { words.emplace_back(w); });
  return words;
}

namespace {

// The words of one dictionary file into `words`, each as `as` gives it.
template <typename As>
void add_file_words(const std::string& path, WordSet& words, As as) {
  // A list that cannot be read is left out and the other lists still count.
  auto bytes = read_regular_file(path, kMaxDictionaryBytes);
  if (!bytes) return;
  // About one word in ten bytes: room made once, not grown word by word.
  words.reserve(bytes->size() / 10);
  each_word(*bytes, [&](std::string_view w) { words.insert(as(w)); });
}

}  // namespace

// expect runs once, before the first word, with an estimate and not a count: 25000 bytes give
// 2500. When the file cannot be read, neither function is called.
void each_dictionary_word(const std::string& path, const std::function<void(std::size_t)>& expect,
                          const std::function<void(std::string_view)>& take) {
  auto bytes = read_regular_file(path, kMaxDictionaryBytes);
  if (!bytes) return;
  // About one word in ten bytes: room made once, not grown word by word.
  expect(bytes->size() / 10);
  each_word(*bytes, take);
}

// The tag "en-US" under the folder "/c" gives "/c/enchant/en_US.dic".
std::string dictionary_path(std::string_view config, std::string_view tag) {
  std::string name(tag);
  std::replace(name.begin(), name.end(), '-', '_');
  return (std::filesystem::path(config) / "enchant" / (name + ".dic")).string();
}

std::string old_dictionary_path(std::string_view config, std::string_view tag) {
  return (std::filesystem::path(config) / "Microsoft" / "Spelling" / tag / "default.dic").string();
}

// An unreadable file and one without words answer alike, so move_old_dictionaries passes over both
// and leaves them where they are.
std::vector<std::string> read_dictionary(const std::string& path) {
  auto bytes = read_regular_file(path, kMaxDictionaryBytes);
  if (!bytes) return {};
  return dictionary_words(*bytes);
}

void move_old_dictionaries(std::string_view config) {
  if (config.empty()) return;
  std::error_code ec;
  std::filesystem::directory_iterator it(std::filesystem::path(config) / "Microsoft" / "Spelling", ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string tag = it->path().filename().string();
    const std::string old = old_dictionary_path(config, tag);
    std::vector<std::string> words = read_dictionary(old);
    if (words.empty() || !add_to_dictionary(dictionary_path(config, tag), words)) continue;
    // The old list is renamed only after its words are in the new one, so a failed add is tried
    // again on the next run. Should the rename fail, that run finds the words present and adds
    // none twice.
    std::error_code moved;
    std::filesystem::rename(old, old + ".moved", moved);
  }
}

const WordSet& AllUsersWords::current(std::string_view config) {
  std::vector<Stamp> stamps;
  if (!config.empty()) {
    std::error_code ec;
    std::filesystem::directory_iterator it(std::filesystem::path(config) / "enchant", ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (it->path().extension() != ".dic") continue;
      // Stamped before it is read: a write that falls between the two leaves the older stamp here,
      // so the next call sees a difference and reads again.
      FileStamp file = stamp_of(it->path().string());
      if (!file.exists) continue;
      stamps.push_back({it->path().string(), file});
    }
  }
  // Directory order is not fixed, and the comparison below goes element by element, so unsorted
  // stamps could differ with no file changed.
  std::sort(stamps.begin(), stamps.end(), [](const Stamp& a, const Stamp& b) { return a.path < b.path; });
  if (read_once_ && stamps == stamps_) return words_;
  WordSet words;
  for (const Stamp& s : stamps) add_file_words(s.path, words, [](std::string_view w) { return lower_case(w); });
  words_ = std::move(words);
  stamps_ = std::move(stamps);
  read_once_ = true;
  return words_;
}

// Words already in the list, or repeated in `words`, are skipped; if none is left the file is not
// touched and the call succeeds.
Status add_to_dictionary(const std::string& path, const std::vector<std::string>& words) {
  std::string bytes;
  struct stat st {};
  // Only a missing file starts an empty list. Another stat error goes on to the read, which
  // reports it, rather than having the list replaced by the new words alone.
  if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) {
    auto read = foundation::read_bounded(path, kMaxDictionaryBytes);
    if (read.error) return not_a_list_or(path, read.error);
    bytes = std::move(read.bytes);
  }
  std::vector<std::string> held = dictionary_words(bytes);
  // Holds views into held and `words`, both of which outlive it.
  std::unordered_set<std::string_view> present(held.begin(), held.end());
  const bool utf16 = is_utf16(bytes);
  std::string text = decoded(bytes);
  const std::string_view line_break = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string added;
  // Without this break the first new word would join the last old one: "cat" and "dog" would read
  // as "catdog".
  if (!text.empty() && text.back() != '\n') added += line_break;
  bool any = false;
  for (const std::string& word : words) {
    if (!present.insert(word).second) continue;
    added += word;
    added += line_break;
    any = true;
  }
  if (!any) return {};
  if (utf16) {
    if (bytes.size() % 2 == 1) bytes.pop_back();  // never read, and it would shift every unit after it
    bytes += to_utf16le(added);
  } else {
    bytes += added;
  }

  QUIREL_TRY(make_folders(std::filesystem::path(path).parent_path().string()));
  return replace_file(path, bytes);
}

namespace {

// Reads up to `n` bytes at `at`; fewer only at the end of the file.
bool read_at(int fd, std::string& out, std::size_t n, off_t at) {
  out.resize(n);
  std::size_t got = 0;
  while (got < n) {
    // pread may give less than asked, so each turn continues at `at` plus what has arrived. A file
    // that shrank meanwhile ends the loop at 0 and out is cut to the bytes read.
    ssize_t r = ::pread(fd, out.data() + got, n - got, at + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

// Closes its descriptor on every return path; -1 means none is held. A copy would close the same
// descriptor twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// How far into a file its line-break style is looked for when its last
// line has none to tell.
constexpr std::size_t kLookedAtForBreaks = 64 * 1024;

}  // namespace

// Does not look whether the list already holds the word; Checker::add does that first.
Status append_to_dictionary(const std::string& path, const std::string& word) {
  // Opened without waiting and only as a regular file: a pipe in the list's
  // place would hold the add, and every spelling command after it, until
  // some other program read it.
  Fd file;
  if (int e = foundation::open_regular_file(path, O_WRONLY | O_APPEND, file.fd)) {
    if (e == ENOENT) return add_to_dictionary(path, {word});
    return not_a_list_or(path, e);
  }
  // The first descriptor can only write, so looking at the contents needs another.
  Fd reading;
  if (int e = foundation::open_regular_file(path, O_RDONLY, reading.fd)) return not_a_list_or(path, e);
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return Error::io(errno);
  const auto size = static_cast<std::size_t>(st.st_size);
  std::string head;
  std::string tail;
  if (!read_at(reading.fd, head, std::min(size, kLookedAtForBreaks), 0)) return Error::io(errno);
  // Four bytes hold the longest break, "\r\n" in UTF-16.
  const std::size_t tail_size = std::min<std::size_t>(size, 4);
  if (!read_at(reading.fd, tail, tail_size, static_cast<off_t>(size - tail_size))) return Error::io(errno);
  const bool utf16 = is_utf16(head);
  // An odd last byte is never read, and a unit after it would be misread.
  if (utf16 && size % 2 == 1) return add_to_dictionary(path, {word});
  const std::string_view crlf = utf16 ? std::string_view("\r\0\n\0", 4) : "\r\n";
  const std::string_view lf = utf16 ? std::string_view("\n\0", 2) : "\n";
  const std::size_t lead = utf16 ? 2 : head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // A file holding nothing but its byte-order mark counts as empty, so the word follows the mark
  // with no break between.
  const bool empty = size <= lead;
  const bool ended = !empty && std::string_view(tail).ends_with(lf);
  bool windows = false;
  // A finished last line settles the style by itself; the search through head is for a file whose
  // last line has no break.
  if (ended) {
    windows = std::string_view(tail).ends_with(crlf);
  } else {
    // With units of two bytes a match must start on a unit's boundary.
    for (std::size_t at = head.find(crlf); at != std::string::npos; at = head.find(crlf, at + 1)) {
      if (!utf16 || at % 2 == 0) {
        windows = true;
        break;
      }
    }
  }
  const std::string_view line_break = windows ? "\r\n" : "\n";
  // With UTF-8, a list ending in "cat" and no Windows break in head gets "\ndog\n"; one ending in
  // "cat\r\n" gets "dog\r\n".
  std::string added;
  if (!empty && !ended) added += line_break;
  added += word;
  added += line_break;
  if (!write_all(file.fd, utf16 ? to_utf16le(added) : added)) return Error::io(errno);
  // Success is reported only after the sync, since Checker::add then treats the word as kept.
  if (::fsync(file.fd) != 0) return Error::io(errno);
  return {};
}

// A path that cannot be examined gives the default stamp. Device and inode reveal a file replaced
// by another of the same size, and the change time a rewrite whose modification time was set back.
// Times are in nanoseconds: 5 s and 20 ns give 5000000020.
FileStamp stamp_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true,
          st.st_dev,
          st.st_ino,
          st.st_size,
          st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec,
          st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

}  // namespace quirel::spelling
