// A power cut at any moment after a save was answered never takes that save
// back. The real headless host runs with a preload library that records every
// write, sync, rename and unlink it makes in the book's folder; the test marks
// in the same record each moment a save was answered. Every state a power cut
// could leave is then rebuilt and opened: a file holds what it held at its
// last sync, and the folder's names are those of its last sync plus any
// leading run of the renames, unlinks and new files made since.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "db/sqlite.h"
#include "support/harness.h"
#include "support/headless_child.h"

namespace quirel {
namespace {

using testing::HeadlessChild;
using testing::TempDir;

constexpr int kSaves = 30;
const std::string kBook = "book.quirel";
const std::string kExport = "out.pdf";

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

// What a power cut leaves, and what had been answered by then.
struct CutState {
  std::size_t at;  // records replayed
  std::map<std::string, std::string> files;
  int saves_answered;
  int exports_answered;
};

// Replays the record of writes, giving every state a cut could leave.
class Disk {
 public:
  std::vector<CutState> replay(const std::string& record) {
    std::vector<CutState> states;
    std::size_t pos = 0, count = 0;
    cut_states(count, states);
    while (pos < record.size()) {
      auto lf = record.find('\n', pos);
      if (lf == std::string::npos) break;
      std::vector<std::string> f;
      std::stringstream line(record.substr(pos, lf - pos));
      for (std::string part; std::getline(line, part, '\t');) f.push_back(part);
      pos = lf + 1;
      if (f.empty()) continue;
      const char op = f[0][0];
      if (op == 'W') {
        std::size_t offset = std::stoull(f[2]), length = std::stoull(f[3]);
        if (auto* file = open_file(f[1])) {
          if (file->size() < offset + length) file->resize(offset + length);
          file->replace(offset, length, record, pos, length);
        }
        pos += length;
      } else if (op == 'C') {
        files_.push_back({});
        f.push_back(std::to_string(files_.size() - 1));
        apply(names_, f);
        pending_.push_back(f);
      } else if (op == 'T') {
        if (auto* file = open_file(f[1])) file->clear();
      } else if (op == 'Z') {
        if (auto* file = open_file(f[1])) file->resize(std::stoull(f[2]));
      } else if (op == 'S') {
        if (names_.contains(f[1])) files_[names_[f[1]]].kept = files_[names_[f[1]]].now;
      } else if (op == 'D') {
        kept_names_ = names_;
        pending_.clear();
      } else if (op == 'U' || op == 'R' || op == 'L') {
        apply(names_, f);
        pending_.push_back(f);
      } else if (op == 'A') {
        saves_answered_ = std::stoi(f[1]);
      } else if (op == 'E') {
        exports_answered_ = std::stoi(f[1]);
      }
      cut_states(++count, states);
    }
    return states;
  }

 private:
  struct File {
    std::string now, kept;
  };

  std::string* open_file(const std::string& name) {
    auto it = names_.find(name);
    return it == names_.end() ? nullptr : &files_[it->second].now;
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

  void cut_states(std::size_t at, std::vector<CutState>& out) {
    auto names = kept_names_;
    for (std::size_t j = 0;; ++j) {
      CutState state{at, {}, saves_answered_, exports_answered_};
      for (const auto& [name, index] : names) state.files[name] = files_[index].kept;
      out.push_back(std::move(state));
      if (j == pending_.size()) break;
      apply(names, pending_[j]);
    }
  }

  std::vector<File> files_;
  std::map<std::string, std::size_t> names_, kept_names_;
  std::vector<std::vector<std::string>> pending_;
  int saves_answered_ = -1;
  int exports_answered_ = 0;
};

// The highest save number the book holds, or why it cannot be read.
std::optional<int> saves_held(const std::string& path, std::string& why) {
  auto db = db::Connection::open(path, SQLITE_OPEN_READWRITE);
  if (!db) {
    why = db.error().text();
    return std::nullopt;
  }
  auto st = db->prepare("SELECT text FROM paragraphs");
  if (!st) {
    why = st.error().text();
    return std::nullopt;
  }
  int best = 0;
  for (;;) {
    auto row = st->step();
    if (!row) {
      why = row.error().text();
      return std::nullopt;
    }
    if (!*row) break;
    std::string text = st->text(0);
    if (text.rfind("save ", 0) == 0) best = std::max(best, std::stoi(text.substr(5)));
  }
  return best;
}

// Why the state lost something answered, or "" when it holds it all.
std::string check_state(const CutState& state, const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : state.files) std::ofstream(folder / name, std::ios::binary) << bytes;
  if (state.saves_answered >= 0) {
    if (!state.files.contains(kBook)) return "the book is gone";
    std::string why;
    auto held = saves_held((folder / kBook).string(), why);
    if (!held) return "the book cannot be read: " + why;
    if (*held < state.saves_answered) {
      return "the book holds save " + std::to_string(*held) + " of " + std::to_string(state.saves_answered);
    }
  }
  if (state.exports_answered > 0) {
    auto it = state.files.find(kExport);
    if (it == state.files.end()) return "the export is gone";
    if (it->second.rfind("export ", 0) != 0 || std::stoi(it->second.substr(7)) < state.exports_answered) {
      return "the export holds \"" + it->second + "\"";
    }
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
  auto mark = [&](char kind, int n) {
    std::string line = std::string(1, kind) + "\t" + std::to_string(n) + "\n";
    ASSERT_EQ(::write(marks, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  };

  {
    HeadlessChild child({{"LD_PRELOAD", QUIREL_WRITE_LOG_LIB},
                         {"QUIREL_WRITE_LOG", record},
                         {"QUIREL_WRITE_LOG_FOLDER", folder},
                         {"XDG_DATA_HOME", home.path().string()},
                         {"XDG_CONFIG_HOME", home.path().string()}});
    ASSERT_TRUE(child.running());
    const std::string book = folder + "/" + kBook;
    auto made = child.call(1, "book_create", {{"path", book}, {"title", "Cut"}});
    ASSERT_TRUE(made && made->contains("ok")) << (made ? made->dump() : "no answer");
    mark('A', 0);
    auto opened = child.call(2, "book_open", {{"path", book}});
    ASSERT_TRUE(opened && opened->contains("ok")) << (opened ? opened->dump() : "no answer");
    std::string paragraph = (*opened)["ok"]["book"]["chapters"][0]["scenes"][0]["paragraphs"][0]["id"];
    for (int n = 1; n <= kSaves; ++n) {
      auto saved = child.call(10 + n, "save_text", {{"paragraphId", paragraph}, {"text", "save " + std::to_string(n)}});
      ASSERT_TRUE(saved && saved->contains("ok")) << (saved ? saved->dump() : "no answer");
      mark('A', n);
      if (n % 5 != 0) continue;
      Json request = {{"id", 100 + n},
                      {"command", "save_export"},
                      {"body_base64", base64("export " + std::to_string(n))},
                      {"headers", {{"Content-Type", "application/octet-stream"}, {"To", folder + "/" + kExport}}}};
      ASSERT_TRUE(child.send(request));
      std::optional<Json> answer;
      while ((answer = child.next_line()) && !(answer->contains("id") && (*answer)["id"] == 100 + n)) {
      }
      ASSERT_TRUE(answer && answer->contains("ok")) << (answer ? answer->dump() : "no answer");
      mark('E', n);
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
