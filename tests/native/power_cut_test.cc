// A power cut at any moment after a write was answered never takes that write
// back: a save, an export, a reader's mark in a reading copy, and the first
// palette library, word list and book lists, written into folders the program
// makes. The real headless host runs with a preload library that records every
// write, sync, rename, unlink and new folder it makes in the book's folder and
// below; the test marks in the same record each moment a write was answered.
// Every state a power cut could leave is then rebuilt and opened: a file holds
// what it held at its last sync, and a folder's names are those of its last
// sync plus any leading run of the renames, unlinks and new names made since.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "support/harness.h"
#include "support/headless_child.h"
#include "support/write_log.h"

namespace quirel {
namespace {

using testing::HeadlessChild;
using testing::TempDir;

constexpr int kSaves = 30;
const std::string kBook = "book.quirel";
const std::string kExport = "out.pdf";
const std::string kCopy = "copy.proof";
constexpr int kMarksPut = 3, kMarksDropped = 1;  // m1, m2, m3 go in; m1 goes again
const std::string kLibrary = "Quirel/palettes.json";
const std::string kWordList = "enchant/en_US.dic";
const std::string kRecentList = "app.quirel.desktop/recent-books.txt";

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// What a power cut leaves (every file by its path inside the folder), and
// what had been answered by then.
struct CutState {
  std::size_t at;  // records replayed
  std::map<std::string, std::string> files;
  std::map<std::string, int> answered;
};

// Replays the record of writes, giving every state a cut could leave. Each
// folder keeps the names of its last sync plus any leading run of the names
// made, renamed and removed in it since; a folder whose own name was lost
// takes everything in it along. One folder at a time runs ahead of its last
// sync while the others stand at theirs, the strictest of the mixes.
class Disk {
 public:
  Disk() { nodes_.push_back(folder_node(true)); }

  std::vector<CutState> replay(const std::string& record) {
    std::vector<CutState> states;
    std::size_t count = 0;
    cut_states(count, states);
    testing::for_each_logged_call(record, [&](const std::vector<std::string>& f, std::string_view bytes) {
      const char op = f[0][0];
      if (op == 'W') {
        std::size_t offset = std::stoull(f[2]), length = std::stoull(f[3]);
        if (auto* file = file_at(f[1])) {
          if (file->size() < offset + length) file->resize(offset + length);
          file->replace(offset, length, bytes);
        }
      } else if (op == 'C' || op == 'M') {
        nodes_.push_back(folder_node(op == 'M'));
        name_op(f[1], {"C", "", std::to_string(nodes_.size() - 1)});
      } else if (op == 'T') {
        if (auto* file = file_at(f[1])) file->clear();
      } else if (op == 'Z') {
        if (auto* file = file_at(f[1])) file->resize(std::stoull(f[2]));
      } else if (op == 'S') {
        if (auto n = node_at(f[1])) nodes_[*n].kept = nodes_[*n].now;
      } else if (op == 'D') {
        if (auto n = f[1] == "." ? std::optional<std::size_t>(0) : node_at(f[1])) {
          nodes_[*n].kept_names = nodes_[*n].names;
          nodes_[*n].pending.clear();
        }
      } else if (op == 'U') {
        name_op(f[1], {"U", ""});
      } else if (op == 'R' || op == 'L') {
        auto [from_folder, from] = split(f[1]);
        auto [to_folder, to] = split(f[2]);
        if (from_folder == to_folder) {
          name_op(f[1], {f[0], "", to});
        } else if (auto n = node_at(f[1])) {
          name_op(f[2], {"C", "", std::to_string(*n)});
          if (op == 'R') name_op(f[1], {"U", ""});
        }
      } else if (op == 'Q') {
        answered_[f[1]] = std::stoi(f[2]);
      }
      cut_states(++count, states);
    });
    return states;
  }

 private:
  struct Node {
    bool folder = false;
    std::string now, kept;                                 // a file's bytes
    std::map<std::string, std::size_t> names, kept_names;  // a folder's names
    std::vector<std::vector<std::string>> pending;         // name changes since its last sync
  };

  static Node folder_node(bool folder) {
    Node node;
    node.folder = folder;
    return node;
  }

  static std::pair<std::string, std::string> split(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
  }

  std::optional<std::size_t> node_at(const std::string& path) const {
    std::size_t at = 0;
    std::stringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');) {
      auto it = nodes_[at].names.find(part);
      if (it == nodes_[at].names.end()) return std::nullopt;
      at = it->second;
    }
    return at;
  }

  std::string* file_at(const std::string& path) {
    auto n = node_at(path);
    return n && !nodes_[*n].folder ? &nodes_[*n].now : nullptr;
  }

  // Applies a change of names in the folder holding `path` and keeps it
  // pending there until that folder is synced.
  void name_op(const std::string& path, std::vector<std::string> op) {
    auto [folder, name] = split(path);
    auto n = folder.empty() ? std::optional<std::size_t>(0) : node_at(folder);
    if (!n) return;
    op[1] = name;
    apply(nodes_[*n].names, op);
    nodes_[*n].pending.push_back(std::move(op));
  }

  static void apply(std::map<std::string, std::size_t>& names, const std::vector<std::string>& f) {
    if (f[0] == "C") {
      names[f[1]] = std::stoull(f[2]);
      return;
    }
    auto from = names.find(f[1]);
    if (f[0] == "U") {
      if (from != names.end()) names.erase(from);
      return;
    }
    if (from == names.end()) return;
    names[f[2]] = from->second;
    if (f[0] == "R") names.erase(f[1]);
  }

  // The files reachable from folder `n` when folder `ahead` has `run` of its
  // pending changes applied and every other folder none.
  void gather(std::size_t n, const std::string& prefix, std::size_t ahead, std::size_t run, int depth,
              std::map<std::string, std::string>& files) const {
    if (depth > 16) return;
    auto names = nodes_[n].kept_names;
    if (n == ahead) {
      for (std::size_t j = 0; j < run; ++j) apply(names, nodes_[n].pending[j]);
    }
    for (const auto& [name, child] : names) {
      if (nodes_[child].folder) {
        gather(child, prefix + name + "/", ahead, run, depth + 1, files);
      } else {
        files[prefix + name] = nodes_[child].kept;
      }
    }
  }

  void cut_states(std::size_t at, std::vector<CutState>& out) const {
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
      if (!nodes_[n].folder || (n != 0 && nodes_[n].pending.empty())) continue;
      for (std::size_t run = n == 0 ? 0 : 1; run <= nodes_[n].pending.size(); ++run) {
        CutState state{at, {}, answered_};
        gather(0, "", n, run, 0, state.files);
        out.push_back(std::move(state));
      }
    }
  }

  std::vector<Node> nodes_;
  std::map<std::string, int> answered_;
};

// The first column of every row `sql` answers in the file at `path`, or why
// it cannot be read.
std::optional<std::vector<std::string>> column_held(const std::string& path, const char* sql, std::string& why) {
  auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE);
  if (!db) {
    why = db.error().text();
    return std::nullopt;
  }
  auto st = db->prepare(sql);
  if (!st) {
    why = st.error().text();
    return std::nullopt;
  }
  std::vector<std::string> column;
  for (;;) {
    auto row = st->step();
    if (!row) {
      why = row.error().text();
      return std::nullopt;
    }
    if (!*row) break;
    column.push_back(st->text(0));
  }
  return column;
}

// The highest save number the book holds, or why it cannot be read.
std::optional<int> saves_held(const std::string& path, std::string& why) {
  auto texts = column_held(path, "SELECT text FROM paragraphs", why);
  if (!texts) return std::nullopt;
  int best = 0;
  for (const std::string& text : *texts) {
    if (text.rfind("save ", 0) == 0) best = std::max(best, std::stoi(text.substr(5)));
  }
  return best;
}

// The ids of the reading marks the copy holds, or why it cannot be read.
std::optional<std::set<std::string>> marks_held(const std::string& path, std::string& why) {
  auto ids = column_held(path, "SELECT id FROM reading_marks", why);
  if (!ids) return std::nullopt;
  return std::set<std::string>(ids->begin(), ids->end());
}

// Whether `text` is "{word} N" with N at least `answered`.
bool holds_at_least(const std::string& text, const std::string& word, int answered) {
  if (text.rfind(word + " ", 0) != 0) return false;
  return std::atoi(text.c_str() + word.size() + 1) >= answered;
}

// Why the state lost something answered, or "" when it holds it all.
std::string check_state(const CutState& state, const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : state.files) {
    std::filesystem::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
  auto answered = [&](const std::string& key) {
    auto it = state.answered.find(key);
    return it == state.answered.end() ? -1 : it->second;
  };
  auto file = [&](const std::string& name) -> const std::string* {
    auto it = state.files.find(name);
    return it == state.files.end() ? nullptr : &it->second;
  };
  if (int saves = answered("save"); saves >= 0) {
    if (!file(kBook)) return "the book is gone";
    std::string why;
    auto held = saves_held((folder / kBook).string(), why);
    if (!held) return "the book cannot be read: " + why;
    if (*held < saves) return "the book holds save " + std::to_string(*held) + " of " + std::to_string(saves);
  }
  if (int exports = answered("export"); exports > 0) {
    const std::string* bytes = file(kExport);
    if (!bytes) return "the export is gone";
    if (!holds_at_least(*bytes, "export", exports)) return "the export holds \"" + *bytes + "\"";
  }
  if (int put = answered("marks put"); put > 0) {
    if (!file(kCopy)) return "the reading copy is gone";
    std::string why;
    auto held = marks_held((folder / kCopy).string(), why);
    if (!held) return "the reading copy cannot be read: " + why;
    // A mark being dropped may be there or gone until the drop is answered.
    int dropped = std::max(answered("marks dropped"), 0);
    for (int n = 1; n <= put; ++n) {
      std::string id = "m" + std::to_string(n);
      if (n <= dropped && held->contains(id)) return "the reading copy got back the mark " + id;
      if (n > kMarksDropped && !held->contains(id)) return "the reading copy lost the mark " + id;
    }
  }
  if (int palettes = answered("palettes"); palettes > 0) {
    const std::string* bytes = file(kLibrary);
    if (!bytes) return "the palette library is gone";
    if (!holds_at_least(*bytes, "palettes", palettes)) return "the palette library holds \"" + *bytes + "\"";
  }
  if (answered("word") > 0) {
    const std::string* bytes = file(kWordList);
    if (!bytes || bytes->find("Quirelish") == std::string::npos) return "the added word is gone";
  }
  if (answered("book lists") > 0) {
    const std::string* bytes = file(kRecentList);
    if (!bytes || bytes->find(kBook) == std::string::npos) return "the book lists lost the book";
  }
  return "";
}

TEST(PowerCut, NoAnsweredSaveIsLostWhereverThePowerFails) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's runtime must be the first library loaded";
#endif
  TempDir dir, home, rebuilt;
  const std::string folder = std::filesystem::canonical(dir.path()).string();
  const std::string record = home.file("writes.record");
  int marks = ::open(record.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(marks, 0);
  auto mark = [&](const std::string& what, int n) {
    std::string line = "Q\t" + what + "\t" + std::to_string(n) + "\n";
    ASSERT_EQ(::write(marks, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  };
  auto ok = [](const std::optional<Json>& answer) {
    EXPECT_TRUE(answer && answer->contains("ok")) << (answer ? answer->dump() : "no answer");
    return answer && answer->contains("ok");
  };

  {
    // The program's own folders lie inside the recorded one and do not exist
    // yet: the first write into each makes it.
    HeadlessChild child({{"LD_PRELOAD", QUIREL_WRITE_LOG_LIB},
                         {"QUIREL_WRITE_LOG", record},
                         {"QUIREL_WRITE_LOG_FOLDER", folder},
                         {"XDG_DATA_HOME", folder},
                         {"XDG_CONFIG_HOME", folder},
                         {"XDG_CACHE_HOME", home.path().string()},
                         {"LC_ALL", ""},
                         {"LC_MESSAGES", ""},
                         {"LANG", "en_US.UTF-8"}});
    ASSERT_TRUE(child.running());
    const std::string book = folder + "/" + kBook;
    ASSERT_TRUE(ok(child.call(1, "book_create", {{"path", book}, {"title", "Cut"}})));
    mark("save", 0);
    mark("book lists", 1);
    auto opened = child.call(2, "book_open", {{"path", book}});
    ASSERT_TRUE(ok(opened));
    std::string paragraph = (*opened)["ok"]["book"]["chapters"][0]["scenes"][0]["paragraphs"][0]["id"];

    for (int n = 1; n <= 2; ++n) {
      ASSERT_TRUE(ok(child.call(3, "themes_write", {{"text", "palettes " + std::to_string(n)}})));
      mark("palettes", n);
    }
    // Without a dictionary on this computer no word can be added.
    auto added = child.call(4, "spell_add", {{"word", "Quirelish"}});
    if (added && added->contains("ok")) mark("word", 1);

    Json outline = (*opened)["ok"]["book"];
    ASSERT_TRUE(ok(child.call(5, "save_proof",
                              {{"to", folder + "/" + kCopy}, {"book", outline}, {"reader", "Ann"}, {"draft", "One"},
                               {"byline", "B"}, {"atSeq", 1}})));
    ASSERT_TRUE(ok(child.call(6, "copy_read", {{"path", folder + "/" + kCopy}})));
    for (int n = 1; n <= kMarksPut; ++n) {
      Json a_mark = {{"id", "m" + std::to_string(n)}, {"paragraphId", paragraph}, {"note", "note"}, {"by", "Ann"},
                     {"pass", "d1"}, {"done", false}, {"at", "2026-01-02T03:04:05.000Z"}, {"atSeq", 1},
                     {"kind", "note"}, {"from", nullptr}, {"to", nullptr}, {"quote", ""}, {"text", ""},
                     {"before", ""}, {"after", ""}};
      ASSERT_TRUE(ok(child.call(7, "copy_mark_put", {{"mark", a_mark}})));
      mark("marks put", n);
    }
    for (int n = 1; n <= kMarksDropped; ++n) {
      ASSERT_TRUE(ok(child.call(8, "copy_mark_drop", {{"id", "m" + std::to_string(n)}})));
      mark("marks dropped", n);
    }

    for (int n = 1; n <= kSaves; ++n) {
      ASSERT_TRUE(ok(child.call(10 + n, "save_text", {{"paragraphId", paragraph}, {"text", "save " + std::to_string(n)}})));
      mark("save", n);
      if (n % 5 != 0) continue;
      Json request = {{"id", 100 + n},
                      {"command", "save_export"},
                      {"body_base64", base64("export " + std::to_string(n))},
                      {"headers", {{"Content-Type", "application/octet-stream"}, {"To", folder + "/" + kExport}}}};
      ASSERT_TRUE(child.send(request));
      std::optional<Json> answer;
      while ((answer = child.next_line()) && !(answer->contains("id") && (*answer)["id"] == 100 + n)) {
      }
      ASSERT_TRUE(ok(answer));
      mark("export", n);
    }
    EXPECT_EQ(child.finish(), 0);
  }
  ::close(marks);

  std::ifstream in(record, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto states = Disk().replay(bytes);
  // The record holds the book's journal going and coming for every save.
  ASSERT_GT(states.size(), static_cast<std::size_t>(kSaves) * 4);
  int lost = 0;
  for (const auto& state : states) {
    std::string why = check_state(state, rebuilt.path() / "state");
    if (why.empty()) continue;
    if (++lost <= 5) ADD_FAILURE() << "a cut after record " << state.at << ": " << why;
  }
  EXPECT_EQ(lost, 0) << "of " << states.size() << " states";
}

}  // namespace
}  // namespace quirel
