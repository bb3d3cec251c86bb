// Book locks, foreign files and the world program's hand-offs through the
// headless host, as a writer's second window, a script or another copy of
// the program meets them: each row drives real processes over real files.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "book_lock.h"
#include "held_elsewhere.h"
#include "support/folder_names.h"
#include "support/db_fixture.h"
#include "support/harness.h"
#include "support/headless.h"
#include "support/headless_child.h"
#include "support/world_tables.h"

namespace quirel {
namespace {

using testing::names_in;

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kHeldElsewhere = "Book is open in Threshel or another copy of Quirel. Close it there and try again.";
const std::string kAlreadyOpen = "Book is already open in another window.";

// Stands in for the world program: it only records its arguments, one
// NUL-separated record a line.
constexpr const char* kRecordingSagery =
    "#!/bin/sh\n"
    "{ printf '%s\\0' \"$@\"; printf '\\n'; } >> \"$QUIREL_TEST_SAGERY_ARGS\"\n";

// One row's folders and processes: every process shares the user's folders
// and runtime folder, so their locks meet.
struct Scene {
  TempDir dir;
  std::map<std::string, std::string> env = {{"XDG_DATA_HOME", dir.file("data")},
                                            {"XDG_CONFIG_HOME", dir.file("config")},
                                            {"XDG_CACHE_HOME", dir.file("cache")},
                                            {"XDG_RUNTIME_DIR", dir.file("run")},
                                            {"QUIREL_SETUP_ROOT", dir.file("root")},
                                            {"QUIREL_DEV_LORE", "0"},
                                            {"QUIREL_TEST_SAGERY_ARGS", dir.file("sagery-args")}};
  std::vector<std::unique_ptr<testing::HeadlessChild>> hosts;
  int next_id = 1;

  Scene() { fs::create_directories(dir.file("run")); }

  std::string file(const std::string& name) const { return dir.file(name); }

  // Starts one more quirel-headless, its environment changed by `changes`;
  // its index is its number.
  testing::HeadlessChild& start(const std::map<std::string, std::string>& changes = {}) {
    auto own = env;
    for (const auto& [k, v] : changes) own[k] = v;
    hosts.push_back(std::make_unique<testing::HeadlessChild>(own));
    return *hosts.back();
  }
  testing::HeadlessChild& host(std::size_t n) {
    while (hosts.size() <= n) start();
    return *hosts[n];
  }

  // The answer's error text, or "ok"; `seen` gets the lines that came before it.
  std::string call(std::size_t n, const std::string& command, const Json& args, const std::string& window = "main",
                   std::vector<Json>* seen = nullptr) {
    int id = next_id++;
    auto& child = host(n);
    if (!child.send({{"id", id}, {"window", window}, {"command", command}, {"args", args}})) return "no host";
    for (;;) {
      auto line = child.next_line();
      if (!line) return "no answer";
      if (line->is_object() && line->contains("id") && (*line)["id"] == id) {
        if (line->contains("ok")) last_ok = (*line)["ok"];
        return line->contains("ok") ? "ok" : (*line)["error"].get<std::string>();
      }
      if (seen) seen->push_back(*line);
    }
  }
  Json last_ok;

  // A book made by a program of its own, which holds nothing afterwards.
  void make_book(const std::string& name) {
    testing::Harness maker;
    ASSERT_TRUE(maker.call("book_create", {{"path", file(name)}, {"title", name}}).ok);
  }

  // The book names this world file as its world.
  void link_world(const std::string& book, const std::string& world) {
    auto db = db::Connection::open(file(book), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db);
    auto st = db->prepare("INSERT OR REPLACE INTO meta (k, v) VALUES ('world_id', 'W1'), ('world_path', ?1)");
    ASSERT_TRUE(st);
    st->bind(1, file(world));
    ASSERT_TRUE(st->run());
  }

  void install_sagery() {
    std::string program = file("opt/sagery");
    fs::create_directories(fs::path(program).parent_path());
    std::ofstream(program) << kRecordingSagery;
    fs::permissions(program, fs::perms::owner_all);
    std::string entry = file("root/var/lib/quirel-setup/uninstall/Sagery.json");
    fs::create_directories(fs::path(entry).parent_path());
    std::ofstream(entry) << Json({{"InstallLocation", file("opt")}, {"MainBinaryName", "sagery"}}).dump();
  }

  // The argument lists the world program has been started with so far.
  std::vector<std::vector<std::string>> sagery_starts() {
    std::vector<std::vector<std::string>> starts;
    std::string bytes = testing::file_bytes(env["QUIREL_TEST_SAGERY_ARGS"]);
    std::vector<std::string> args;
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\0') {
        args.push_back(bytes.substr(at, i - at));
        at = i + 1;
      } else if (bytes[i] == '\n' && at == i) {
        starts.push_back(std::move(args));
        args.clear();
        at = i + 1;
      }
    }
    return starts;
  }
  // Waits until the world program has been started `n` times in all.
  bool started(std::size_t n) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (sagery_starts().size() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
};

std::string world_file_sql(const std::string& journal) {
  return "PRAGMA journal_mode = " + journal + ";" + testing::world_tables() +
         "INSERT INTO meta VALUES ('format', 'sagery-world'), ('world_id', 'W1'), ('name', 'Erde');";
}

struct Row {
  std::string name;
  std::function<void(Scene&)> run;
};

const std::string nul(1, '\0');

std::vector<Row> rows() {
  return {
      {"the headless host never takes the writer's last book",
       [](Scene& s) {
         ASSERT_EQ(s.call(0, "book_create", {{"path", s.file("last.quirel")}, {"title", "Last"}}), "ok");
         s.hosts[0]->finish();
         s.hosts.clear();
         // A script's own window, in a host started while the book is the last one.
         EXPECT_EQ(s.call(0, "book_open", {{"path", s.file("last.quirel")}}, "book-1"), "ok");
       }},
      {"a book replaced on disk and reloaded keeps its lock on the file now open",
       [](Scene& s) {
         s.make_book("book.quirel");
         s.make_book("new.quirel");
         ASSERT_EQ(s.call(0, "book_open", {{"path", s.file("book.quirel")}}), "ok");
         fs::rename(s.file("new.quirel"), s.file("book.quirel"));
         ASSERT_EQ(s.call(0, "book_open", {{"path", s.file("book.quirel")}}), "ok");
         EXPECT_EQ(s.last_ok["book"]["title"], "new.quirel");
         ASSERT_EQ(::link(s.file("book.quirel").c_str(), s.file("link.quirel").c_str()), 0);
         EXPECT_EQ(s.call(1, "book_open", {{"path", s.file("link.quirel")}}), kHeldElsewhere);
       }},
      {"a hard link of a book another window of the process holds",
       [](Scene& s) {
         s.make_book("held.quirel");
         ASSERT_EQ(::link(s.file("held.quirel").c_str(), s.file("link.quirel").c_str()), 0);
         ASSERT_EQ(s.call(0, "book_open", {{"path", s.file("held.quirel")}}), "ok");
         for (const char* command : {"book_check", "book_open"}) {
           std::vector<Json> seen;
           EXPECT_EQ(s.call(0, command, {{"path", s.file("link.quirel")}}, "book-1", &seen), kAlreadyOpen) << command;
           EXPECT_NE(std::find(seen.begin(), seen.end(), Json{{"window", "main"}, {"focused", true}}), seen.end())
               << command;
         }
       }},
      {"a foreign file claiming the book's format and holding one of its tables",
       [](Scene& s) {
         std::string path = s.file("foreign.quirel");
         testing::build_file(path,
                             "CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT);"
                             "INSERT INTO meta VALUES ('format', 'quirel-book');"
                             "CREATE TABLE paragraphs (x);");
         std::string before = testing::file_bytes(path);
         EXPECT_EQ(s.call(0, "book_open", {{"path", path}}), "no such column: id");
         EXPECT_EQ(testing::file_bytes(path), before);
         EXPECT_FALSE(fs::exists(path + "-journal"));
         // One whose migration goes through but whose tables still cannot be read as a book's.
         std::string chapters = s.file("chapters.quirel");
         testing::build_file(chapters,
                             "CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT);"
                             "INSERT INTO meta VALUES ('format', 'quirel-book');"
                             "CREATE TABLE chapters (x);");
         before = testing::file_bytes(chapters);
         EXPECT_NE(s.call(0, "book_open", {{"path", chapters}}), "ok");
         EXPECT_EQ(testing::file_bytes(chapters), before);
       }},
      {"text holding a NUL is never handed to the world program",
       [](Scene& s) {
         s.install_sagery();
         s.make_book("b.quirel");
         s.link_world("b.quirel", "Erde.sagery");
         ASSERT_EQ(s.call(0, "book_open", {{"path", s.file("b.quirel")}}), "ok");
         const std::string bad = "nul byte found in provided data at position: ";
         EXPECT_EQ(s.call(0, "world_add", {{"name", "Ann" + nul + "a"}, {"entryId", "e1"}}),
                   "invalid args `name` for command `world_add`: " + bad + "3");
         EXPECT_EQ(s.call(0, "world_add", {{"name", "Ann"}, {"entryId", "e" + nul}}),
                   "invalid args `entryId` for command `world_add`: " + bad + "1");
         EXPECT_EQ(s.call(0, "world_alias", {{"word", nul}, {"entryId", "e1"}}),
                   "invalid args `word` for command `world_alias`: " + bad + "0");
         EXPECT_EQ(s.call(0, "world_show", {{"entryId", "e1" + nul + "--delete"}}),
                   "invalid args `entryId` for command `world_show`: " + bad + "2");
         // A fact's text reaches the world program whole, its NUL written out.
         EXPECT_EQ(s.call(0, "world_fact", {{"fact", {{"entryId", "e" + nul}}}}), "ok");
         ASSERT_TRUE(s.started(1));
         EXPECT_EQ(s.sagery_starts(),
                   (std::vector<std::vector<std::string>>{
                       {s.file("Erde.sagery"), "--fact", R"({"entryId":"e\u0000"})", "--book", s.file("b.quirel")}}));
       }},
      {"a world file in write-ahead mode is read without a file left beside it",
       [](Scene& s) {
         std::string world = s.file("worlds/Erde.sagery");
         fs::create_directories(s.file("worlds"));
         testing::build_file(world, world_file_sql("WAL"));
         s.make_book("b.quirel");
         s.link_world("b.quirel", "worlds/Erde.sagery");
         ASSERT_EQ(s.call(0, "book_open", {{"path", s.file("b.quirel")}}), "ok");
         EXPECT_EQ(s.call(0, "world_state", Json::object()), "ok");
         EXPECT_EQ(s.call(0, "world_read", Json::object()), "ok");
         EXPECT_EQ(s.last_ok["name"], "Erde");
         EXPECT_EQ(names_in(s.file("worlds")), std::vector<std::string>{"Erde.sagery"});

         // While the world program has it open with a change not yet in the
         // file itself, the change is read, and its own files are all there is.
         {
           auto writer = db::Connection::open(world, SQLITE_OPEN_READWRITE);
           ASSERT_TRUE(writer);
           ASSERT_TRUE(writer->exec("PRAGMA wal_autocheckpoint = 0; UPDATE meta SET v = 'Terra' WHERE k = 'name';"));
           EXPECT_EQ(s.call(0, "world_read", Json::object()), "ok");
           EXPECT_EQ(s.last_ok["name"], "Terra");
           EXPECT_EQ(names_in(s.file("worlds")),
                     (std::vector<std::string>{"Erde.sagery", "Erde.sagery-shm", "Erde.sagery-wal"}));
         }
         // The world program, closing, took its files with it: none was ours.
         EXPECT_EQ(names_in(s.file("worlds")), std::vector<std::string>{"Erde.sagery"});
       }},
  };
}

TEST(LocksAndHandOffs, EachCaseThroughTheHeadlessHost) {
  for (auto& row : rows()) {
    SCOPED_TRACE(row.name);
    Scene scene;
    row.run(scene);
  }
}

// Whether the process `pid` has the file at `path` open.
bool has_open(pid_t pid, const std::string& path) {
  std::error_code error;
  const fs::path file = fs::canonical(path, error);
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code gone;
    if (fs::read_symlink(fd.path(), gone) == file) return true;
  }
  return false;
}

// Another program's lock on the book that is no holder: a reader's on the
// byte the writer locks, or a backup program's over the whole file. One let
// go while the writer is at the lock (here, the moment it has the book's file
// open to lock it) is waited out and the book opens; one that stays refuses
// the writer with its own text, and the book opens once it goes.
TEST(LocksAndHandOffs, AnotherProgramsLockForAMomentIsWaitedOut) {
  struct Case {
    std::string name;
    int command;
    off_t start, length;
  } cases[] = {
      {"a reader's lock on the locked byte", F_OFD_SETLK, off_t{1} << 40, 1},
      {"a backup program's lock over the whole file", F_SETLK, 0, 0},
  };
  for (const auto& c : cases) {
    for (bool stays : {false, true}) {
      SCOPED_TRACE(c.name + (stays ? ", staying" : ", let go in a moment"));
      Scene s;
      s.make_book("book.quirel");
      const std::string book = s.file("book.quirel");
      const pid_t writer = s.host(0).pid();
      int fd = ::open(book.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      struct flock range {};
      range.l_type = F_RDLCK;
      range.l_whence = SEEK_SET;
      range.l_start = c.start;
      range.l_len = c.length;
      ASSERT_EQ(::fcntl(fd, c.command, &range), 0);
      if (stays) {
        EXPECT_EQ(s.call(0, "book_open", {{"path", book}}), platform::held_elsewhere_text(book));
        ::close(fd);
        EXPECT_EQ(s.call(0, "book_open", {{"path", book}}), "ok");
        continue;
      }
      std::atomic<bool> answered{false};
      std::thread other_program([&] {
        while (!answered && !has_open(writer, book)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(fd);
      });
      std::string opened = s.call(0, "book_open", {{"path", book}});
      answered = true;
      other_program.join();
      EXPECT_EQ(opened, "ok");
    }
  }
}

// Two processes of one user, each in an environment a writer runs the
// program in: a desktop session with its runtime folder, and sudo, cron or a
// script without one, or with another. However the environments differ, the
// second finds the book the first holds refused, and cannot copy over it.
TEST(LocksAndHandOffs, OneUsersProcessesMeetAtOneLockWhateverTheirEnvironment) {
  using Env = std::map<std::string, std::string>;
  auto folder = [](Scene& s, const std::string& name, mode_t mode) {
    fs::create_directories(s.file(name));
    ::chmod(s.file(name).c_str(), mode);
    return s.file(name);
  };
  struct Split {
    std::string name;
    std::function<std::pair<Env, Env>(Scene&)> envs;
  } splits[] = {
      {"no runtime folder",
       [](Scene&) {
         return std::pair{Env{}, Env{{"XDG_RUNTIME_DIR", ""}}};
       }},
      {"another private runtime folder",
       [&](Scene& s) {
         return std::pair{Env{}, Env{{"XDG_RUNTIME_DIR", folder(s, "run2", 0700)}}};
       }},
      {"a world-writable runtime folder",
       [&](Scene& s) {
         return std::pair{Env{}, Env{{"XDG_RUNTIME_DIR", folder(s, "open", 01777)}}};
       }},
      {"a runtime folder of another user's",
       [&](Scene& s) {
         std::string theirs = folder(s, "theirs", 0700);
         (void)!::chown(theirs.c_str(), 65534, 65534);
         return std::pair{Env{}, Env{{"XDG_RUNTIME_DIR", theirs}}};
       }},
      {"a link to the other's runtime folder",
       [](Scene& s) {
         fs::create_directory_symlink(s.file("run"), s.file("run-link"));
         return std::pair{Env{}, Env{{"XDG_RUNTIME_DIR", s.file("run-link")}}};
       }},
      {"other cache folders and homes",
       [](Scene& s) {
         return std::pair{
             Env{{"XDG_RUNTIME_DIR", ""}},
             Env{{"XDG_RUNTIME_DIR", ""}, {"XDG_CACHE_HOME", s.file("cache2")}, {"HOME", s.file("home2")}}};
       }},
  };
  for (auto& split : splits) {
    for (int first : {0, 1}) {
      SCOPED_TRACE(split.name + (first ? ", its second process first" : ""));
      Scene s;
      auto [a, b] = split.envs(s);
      s.start(first ? b : a);
      s.start(first ? a : b);
      s.make_book("book.quirel");
      s.make_book("other.quirel");
      ASSERT_EQ(s.call(0, "book_open", {{"path", s.file("book.quirel")}}), "ok");
      EXPECT_EQ(s.call(1, "book_open", {{"path", s.file("book.quirel")}}), kHeldElsewhere);
      ASSERT_EQ(s.call(1, "book_open", {{"path", s.file("other.quirel")}}), "ok");
      EXPECT_EQ(s.call(1, "copy_book", {{"to", s.file("book.quirel")}}), "That book is open. Choose another name.");
      EXPECT_EQ(s.call(0, "book_details", Json::object()), "ok");
      EXPECT_EQ(s.last_ok["title"], "book.quirel") << "the open book was replaced";
    }
  }
}

// Another local user, who may read the writer's books and write in a shared
// folder but nothing of the writer's: a child process under the unprivileged
// uid 65534, which needs no account. `act` runs in the child with only system
// calls; the child then stays, with whatever it holds, until the object goes.
class OtherUser {
 public:
  explicit OtherUser(const std::function<bool()>& act) {
    int ready[2], release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      constexpr uid_t kNobody = 65534;
      char ok = ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                ::setresuid(kNobody, kNobody, kNobody) == 0 && act();
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 0;
    acted_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok;
    ::close(ready[0]);
  }
  ~OtherUser() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;
  bool acted() const { return acted_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool acted_ = false;
};

// Makes `path` with `bytes` as the calling user, readable by all.
bool put_file(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && whole;
}

// What another user could leave beside `book` to give it the title `title`:
// a rollback journal, or a write-ahead log, made from a copy of the book.
std::string planted_side_file(const std::string& book, const std::string& title, bool log) {
  std::string copy = book + ".copy";
  fs::copy_file(book, copy);
  std::string bytes;
  {
    auto db = db::Connection::open(copy, SQLITE_OPEN_READWRITE);
    if (!db) return {};
    std::string set = "UPDATE meta SET v = '" + title + "' WHERE k = 'title';";
    if (log) {
      // The log is read while its connection still holds it.
      if (!db->exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;" + set)) return {};
      bytes = testing::file_bytes(copy + "-wal");
    } else {
      // Unsynced, a journal is whole from its first page: what a crash leaves.
      if (!db->exec(set + "PRAGMA synchronous = OFF; BEGIN; UPDATE meta SET v = 'x' WHERE k = 'title';")) return {};
      bytes = testing::file_bytes(copy + "-journal");
      (void)db->exec("ROLLBACK");
    }
  }
  fs::remove(copy);
  return bytes;
}

std::string not_applied(const std::string& side) {
  return "Not opened \u2014 \u201C" + side + "\u201D beside this file could have been written by someone else, so "
         "nothing was changed.";
}

// The writer's book in a folder everyone may write in, with the sticky bit,
// as the system's temporary folder is.
struct SharedFolder {
  Scene s;
  std::string folder = s.file("shared");
  std::string book = folder + "/novel.quirel";

  SharedFolder() {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 01777);
    testing::Harness maker;
    EXPECT_TRUE(maker.call("book_create", {{"path", book}, {"title", "Mine"}}).ok);
    ::chmod(book.c_str(), 0644);
  }
  // The side file `suffix` as another user leaves it.
  void plant(const std::string& suffix, bool log) {
    std::string bytes = planted_side_file(book, "Theirs", log);
    ASSERT_FALSE(bytes.empty());
    std::string side = book + suffix;
    OtherUser other([&] { return put_file(side, bytes); });
    ASSERT_TRUE(other.acted());
  }
  // Opening is refused over `suffix`, and neither the book nor the side file changes.
  void refused(std::size_t host, const std::string& suffix) {
    std::string side = book + suffix;
    std::string before = testing::file_bytes(book);
    std::string side_before = testing::file_bytes(side);
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(s.call(host, "book_open", {{"path", book}}), not_applied("novel.quirel" + suffix));
    }
    EXPECT_TRUE(testing::file_bytes(book) == before) << "the book changed";
    EXPECT_TRUE(testing::file_bytes(side) == side_before) << "the side file changed";
  }
};

struct OtherUserRow {
  std::string name;
  std::function<void(SharedFolder&)> run;
};

std::vector<OtherUserRow> other_user_rows() {
  return {
      {"a journal another user put beside the book is never rolled in",
       [](SharedFolder& f) {
         f.plant("-journal", false);
         f.refused(0, "-journal");
       }},
      {"nor is a write-ahead log",
       [](SharedFolder& f) {
         f.plant("-wal", true);
         f.refused(0, "-wal");
       }},
      {"nor a journal of the writer's own that anyone may write",
       [](SharedFolder& f) {
         std::string bytes = planted_side_file(f.book, "Theirs", false);
         ASSERT_TRUE(put_file(f.book + "-journal", bytes));
         ASSERT_EQ(::chmod((f.book + "-journal").c_str(), 0666), 0);
         f.refused(0, "-journal");
       }},
      {"a journal put there while the book is open is never rolled in either",
       [](SharedFolder& f) {
         ASSERT_EQ(f.s.call(0, "book_open", {{"path", f.book}}), "ok");
         Json paragraph = f.s.last_ok["book"]["chapters"][0]["scenes"][0]["paragraphs"][0]["id"];
         std::string before = testing::file_bytes(f.book);
         f.plant("-journal", false);
         const std::string refused =
             "\u201Cnovel.quirel-journal\u201D beside this file could have been written by "
             "someone else, so nothing was changed.";
         EXPECT_EQ(f.s.call(0, "log_counts", Json::object()), refused);
         EXPECT_EQ(f.s.call(0, "save_text", {{"paragraphId", paragraph}, {"text", "Mine."}}), refused);
         EXPECT_TRUE(testing::file_bytes(f.book) == before) << "the book changed";
         // Once it is gone the book reads as it was.
         fs::remove(f.book + "-journal");
         ASSERT_EQ(f.s.call(0, "book_details", Json::object()), "ok");
         EXPECT_EQ(f.s.last_ok["title"], "Mine");
       }},
      {"a journal or a world-writable log another user put beside a world is named",
       [](SharedFolder& f) {
         std::string world = f.folder + "/Erde.sagery";
         testing::build_file(world, world_file_sql("DELETE"));
         ASSERT_EQ(f.s.call(0, "book_open", {{"path", f.book}}), "ok");
         for (std::string suffix : {"-journal", "-wal"}) {
           std::string side = world + suffix;
           OtherUser other([&] { return put_file(side, "planted") && ::chmod(side.c_str(), 0666) == 0; });
           ASSERT_TRUE(other.acted());
           EXPECT_EQ(f.s.call(0, "world_connect", {{"path", world}}),
                     "Not opened \u2014 \u201CErde.sagery" + suffix +
                         "\u201D beside this file could have been written by someone else, so nothing was changed.");
           fs::remove(side);
         }
       }},
      {"another user's read lock on the book keeps the writer out only while it stands",
       [](SharedFolder& f) {
         std::string book = f.book;
         {
           OtherUser reader([&] {
             int fd = ::open(book.c_str(), O_RDONLY | O_CLOEXEC);
             struct flock whole {};
             whole.l_type = F_RDLCK;
             whole.l_whence = SEEK_SET;
             return fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0 && ::fcntl(fd, F_SETLK, &whole) == 0;
           });
           ASSERT_TRUE(reader.acted());
           EXPECT_EQ(f.s.call(0, "book_open", {{"path", f.book}}), platform::held_elsewhere_text(f.book));
         }
         EXPECT_EQ(f.s.call(0, "book_open", {{"path", f.book}}), "ok");
         // Every other name of the book is still caught in another process.
         ASSERT_EQ(::link(f.book.c_str(), f.s.file("link.quirel").c_str()), 0);
         ASSERT_EQ(::symlink(f.book.c_str(), f.s.file("symlink.quirel").c_str()), 0);
         for (const std::string& name : {f.s.file("link.quirel"), f.s.file("symlink.quirel"),
                                         f.folder + "/../shared/novel.quirel", f.book}) {
           EXPECT_EQ(f.s.call(1, "book_open", {{"path", name}}), kHeldElsewhere) << name;
         }
       }},
  };
}

TEST(LocksAndHandOffs, WhatAnotherUserDoesToABookInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  for (auto& row : other_user_rows()) {
    SCOPED_TRACE(row.name);
    SharedFolder folder;
    row.run(folder);
  }
}

// A group's shared folder (2775) and a book its group may write: a
// co-writer's save cut short leaves a journal of theirs, which is what
// repairs the book, and is taken in by the other writer.
TEST(LocksAndHandOffs, ACoWritersJournalRepairsTheBook) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  constexpr gid_t kGroup = 65534;  // the group of the co-writer below
  Scene s;
  std::string folder = s.file("group");
  fs::create_directories(folder);
  ASSERT_EQ(::chown(folder.c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
  std::string book = folder + "/novel.quirel";
  {
    testing::Harness maker;
    ASSERT_TRUE(maker.call("book_create", {{"path", book}, {"title", "Mine"}}).ok);
  }
  ASSERT_EQ(::chmod(book.c_str(), 0664), 0);
  std::string bytes = planted_side_file(book, "Theirs", false);
  ASSERT_FALSE(bytes.empty());
  std::string journal = book + "-journal";
  OtherUser co_writer([&] { return put_file(journal, bytes) && ::chmod(journal.c_str(), 0664) == 0; });
  ASSERT_TRUE(co_writer.acted());
  struct stat st {};
  ASSERT_EQ(::stat(journal.c_str(), &st), 0);
  ASSERT_EQ(st.st_gid, kGroup);
  ASSERT_EQ(s.call(0, "book_open", {{"path", book}}), "ok");
  EXPECT_EQ(s.last_ok["book"]["title"], "Theirs") << "the co-writer's journal was not rolled back";
  EXPECT_FALSE(fs::exists(journal));
}

// Writers made for one test: ids no account has, each given a record whose
// home is a folder of the test's, in a copy of the user database that only
// the test's own processes see. Each process starts in a mount namespace of
// its own, with the copy over /etc/passwd, as its writer.
struct Writers {
  struct Writer {
    uid_t uid = 0;
    std::string home;
    std::vector<gid_t> groups;
  };

  TempDir dir;
  std::string passwd = dir.file("passwd");
  uid_t next_uid = 3200000 + static_cast<uid_t>(::getpid() % 50000) * 16;
  std::vector<std::unique_ptr<testing::HeadlessChild>> hosts;
  Json last_ok;
  int next_id = 1;

  // Root keeps its own record, but for a home of the test's.
  Writers() {
    ::chmod(dir.path().c_str(), 0755);
    std::ifstream in("/etc/passwd");
    std::ofstream out(passwd);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("root:", 0) == 0) line = "root:x:0:0:root:" + dir.file("root-home") + ":/bin/sh";
      out << line << "\n";
    }
    fs::create_directories(dir.file("root-home"));
    ::chmod(dir.file("root-home").c_str(), 0700);
  }

  Writer root() { return {0, dir.file("root-home"), {}}; }

  // A writer with a private home of their own, in `groups` besides their own.
  Writer add(std::vector<gid_t> groups = {}) {
    uid_t uid = next_uid++;
    Writer w{uid, dir.file("home-" + std::to_string(uid)), std::move(groups)};
    std::ofstream(passwd, std::ios::app) << "w" << uid << ":x:" << uid << ":" << uid << "::" << w.home << ":/bin/sh\n";
    fs::create_directories(w.home);
    (void)!::chown(w.home.c_str(), uid, uid);
    ::chmod(w.home.c_str(), 0700);
    return w;
  }

  // A book `w` owns, made by a program of its own, which holds nothing afterwards.
  std::string make_book(const Writer& w, const std::string& folder, mode_t mode = 0600, gid_t group = -1) {
    std::string path = folder + "/novel.quirel";
    testing::Harness maker;
    EXPECT_TRUE(maker.call("book_create", {{"path", path}, {"title", "Novel"}}).ok);
    EXPECT_EQ(::chown(path.c_str(), w.uid, group == static_cast<gid_t>(-1) ? w.uid : group), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }

  // What starts a program as `w`, their home read-only when `read_only_home`;
  // the program's path follows it.
  std::vector<std::string> launcher(const Writer& w, bool read_only_home = false) const {
    static const char* const kInNamespace =
        "mount --bind \"$1\" /etc/passwd || exit 1\n"
        "if [ -n \"$2\" ]; then mount --bind \"$2\" \"$2\" && mount -o remount,ro,bind \"$2\" || exit 1; fi\n"
        "shift 2\n"
        "exec \"$@\"\n";
    std::vector<std::string> words = {"/usr/bin/unshare", "-m", "--",   "/bin/sh", "-c",
                                      kInNamespace,       "sh", passwd, read_only_home ? w.home : ""};
    if (w.uid == 0) return words;
    std::string groups;
    for (gid_t g : w.groups) groups += (groups.empty() ? "" : ",") + std::to_string(g);
    words.insert(words.end(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(w.uid),
                               "--regid=" + std::to_string(w.uid),
                               groups.empty() ? std::string("--clear-groups") : "--groups=" + groups});
    return words;
  }

  // Every folder of the program's from the home, `w`'s unless `changes` says otherwise.
  std::map<std::string, std::string> environment(const Writer& w,
                                                 const std::map<std::string, std::string>& changes = {}) const {
    std::map<std::string, std::string> env = {{"HOME", w.home},
                                              {"XDG_DATA_HOME", ""},
                                              {"XDG_CONFIG_HOME", ""},
                                              {"XDG_CACHE_HOME", ""},
                                              {"XDG_RUNTIME_DIR", ""},
                                              {"APPDATA", ""},
                                              {"QUIREL_SETUP_ROOT", dir.file("machine")},
                                              {"QUIREL_DEV_LORE", "0"}};
    for (const auto& [k, v] : changes) env[k] = v;
    return env;
  }

  // One more quirel-headless as `w`.
  testing::HeadlessChild& start(const Writer& w, bool read_only_home = false) {
    hosts.push_back(std::make_unique<testing::HeadlessChild>(environment(w), launcher(w, read_only_home)));
    return *hosts.back();
  }

  // A folder of `w`'s for books, outside every home.
  std::string books(const Writer& w) {
    std::string folder = dir.file("books");
    fs::create_directories(folder);
    EXPECT_EQ(::chown(folder.c_str(), w.uid, w.uid), 0);
    return folder;
  }

  // The answer's error text, or "ok" with the value in `last_ok`.
  std::string call(testing::HeadlessChild& host, const std::string& command, const Json& args) {
    auto line = host.call(next_id++, command, args);
    if (!line) return "no answer";
    if (line->contains("ok")) {
      last_ok = (*line)["ok"];
      return "ok";
    }
    return line->value("error", line->dump());
  }

  // Adds a paragraph saying `text` to the book `host` holds, `book` as it
  // opened, the way the page saves an outline.
  std::string add_paragraph(testing::HeadlessChild& host, Json book, const std::string& text) {
    book["chapters"][0]["scenes"][0]["paragraphs"].push_back({{"id", "p-" + std::to_string(next_id)}, {"text", text}});
    return call(host, "save_structure", {{"book", book}});
  }
};

// Whatever became of the lock folder a holder took its locks in, and
// whoever else may write the book, a second process is refused while the
// first holds the book; once the first has gone it gets the book with the
// first one's save in it, and both answered saves are in the file.
TEST(LocksAndHandOffs, ABookHasOneHolderWhateverHappensToTheLockFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  using Writer = Writers::Writer;
  struct Case {
    std::string name;
    bool group_book;  // the book of a group the writer and a co-writer are in
    // Changes the machine while the writer's first process holds the book,
    // and starts the second process.
    std::function<testing::HeadlessChild&(Writers&, const Writer&)> second;
  } cases[] = {
      {"the writer's cache folder removed under the holder", false,
       [](Writers& m, const Writer& w) -> testing::HeadlessChild& {
         fs::remove_all(w.home + "/.cache");
         return m.start(w);
       }},
      {"each held lock file renamed over by a fresh one", false,
       [](Writers& m, const Writer& w) -> testing::HeadlessChild& {
         std::string folder = w.home + "/.cache/quirel-locks";
         EXPECT_FALSE(names_in(folder).empty());
         for (const std::string& name : names_in(folder)) {
           std::string fresh = folder + "/fresh";
           EXPECT_TRUE(put_file(fresh, ""));
           EXPECT_EQ(::chown(fresh.c_str(), w.uid, w.uid), 0);
           fs::rename(fresh, folder + "/" + name);
         }
         return m.start(w);
       }},
      {"the home read-only for the second process", false,
       [](Writers& m, const Writer& w) -> testing::HeadlessChild& { return m.start(w, true); }},
      {"a co-writer of the group's book", true,
       [](Writers& m, const Writer& w) -> testing::HeadlessChild& { return m.start(m.add(w.groups)); }},
      {"root opening the writer's book", false,
       [](Writers& m, const Writer&) -> testing::HeadlessChild& { return m.start(m.root()); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Writers m;
    std::string book;
    Writer w;
    if (c.group_book) {
      const gid_t group = m.next_uid + 8;
      w = m.add({group});
      std::string folder = m.dir.file("group");
      fs::create_directories(folder);
      ASSERT_EQ(::chown(folder.c_str(), w.uid, group), 0);
      ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
      book = m.make_book(w, folder, 0660, group);
    } else {
      w = m.add();
      book = m.make_book(w, m.books(w));
    }
    auto& a = m.start(w);
    ASSERT_EQ(m.call(a, "book_open", {{"path", book}}), "ok");
    Json held = m.last_ok["book"];
    auto& b = c.second(m, w);
    EXPECT_EQ(m.call(b, "book_open", {{"path", book}}), kHeldElsewhere);
    EXPECT_EQ(m.add_paragraph(a, held, "The first holder's."), "ok");
    EXPECT_EQ(a.finish(), 0);
    ASSERT_EQ(m.call(b, "book_open", {{"path", book}}), "ok");
    EXPECT_EQ(m.add_paragraph(b, m.last_ok["book"], "The second's."), "ok");
    EXPECT_EQ(b.finish(), 0);
    EXPECT_EQ(testing::rows_of(book, "SELECT text FROM paragraphs WHERE text <> '' ORDER BY position"),
              (std::vector<std::vector<std::string>>{{"The first holder's."}, {"The second's."}}));
  }
}

// A user who may only read a co-writers' book locks the byte the writers
// lock, or all of the file as a backup program does, while the first writer
// opens it: that writer is refused until the lock goes, so that it never
// holds the book on the folder locks alone, which neither a co-writer nor
// root ever meets. Then both are refused while it holds the book, and every
// answered save is in the file.
TEST(LocksAndHandOffs, AReadersLockLetsNoSecondWriterIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  using Writer = Writers::Writer;
  struct Case {
    std::string name;
    int command;
    off_t start, length;
  } cases[] = {
      {"a read-only descriptor's lock on the locked byte", F_OFD_SETLK, off_t{1} << 40, 1},
      {"a backup program's lock over the whole file", F_SETLK, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Writers m;
    const gid_t group = m.next_uid + 8;
    Writer w = m.add({group});
    std::string folder = m.dir.file("group");
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), w.uid, group), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
    std::string book = m.make_book(w, folder, 0664, group);
    auto& a = m.start(w);
    {
      OtherUser reader([&] {
        int fd = ::open(book.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock range {};
        range.l_type = F_RDLCK;
        range.l_whence = SEEK_SET;
        range.l_start = c.start;
        range.l_len = c.length;
        return fd >= 0 && ::fcntl(fd, c.command, &range) == 0;
      });
      ASSERT_TRUE(reader.acted());
      EXPECT_EQ(m.call(a, "book_open", {{"path", book}}), platform::held_elsewhere_text(book));
    }
    ASSERT_EQ(m.call(a, "book_open", {{"path", book}}), "ok");
    Json held = m.last_ok["book"];
    auto& co_writer = m.start(m.add({group}));
    auto& root = m.start(m.root());
    EXPECT_EQ(m.call(co_writer, "book_open", {{"path", book}}), kHeldElsewhere);
    EXPECT_EQ(m.call(root, "book_open", {{"path", book}}), kHeldElsewhere);
    EXPECT_EQ(m.add_paragraph(a, held, "The first writer's."), "ok");
    EXPECT_EQ(a.finish(), 0);
    for (auto [host, text] : {std::pair{&co_writer, "The co-writer's."}, {&root, "Root's."}}) {
      ASSERT_EQ(m.call(*host, "book_open", {{"path", book}}), "ok") << text;
      EXPECT_EQ(m.add_paragraph(*host, m.last_ok["book"], text), "ok");
      EXPECT_EQ(host->finish(), 0);
    }
    EXPECT_EQ(testing::rows_of(book, "SELECT text FROM paragraphs WHERE text <> '' ORDER BY position"),
              (std::vector<std::vector<std::string>>{{"The first writer's."}, {"The co-writer's."}, {"Root's."}}));
  }
}

// Another user who can write in the temporary folder, or who once could in
// the writer's own lock folder, keeps the writer out of nothing: what they
// put there is never taken for a holder, and the book's own lock still keeps
// a second process of the writer's out.
TEST(LocksAndHandOffs, AnotherUserKeepsTheWriterOutOfNoBook) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  using Writer = Writers::Writer;
  struct Case {
    std::string name;
    bool read_only_home;
    // Plants what the other user leaves, as that user.
    std::function<bool(const Writer&, const std::string& book)> plant;
  } cases[] = {
      {"a folder in the temporary folder's place for the writer's locks", true,
       [](const Writer& w, const std::string&) {
         return ::mkdir(("/tmp/quirel-locks-" + std::to_string(w.uid)).c_str(), 0777) == 0;
       }},
      {"a link there", true,
       [](const Writer& w, const std::string&) {
         return ::symlink("/tmp", ("/tmp/quirel-locks-" + std::to_string(w.uid)).c_str()) == 0;
       }},
      {"a pipe there", true,
       [](const Writer& w, const std::string&) {
         return ::mkfifo(("/tmp/quirel-locks-" + std::to_string(w.uid)).c_str(), 0666) == 0;
       }},
      {"a file there", true,
       [](const Writer& w, const std::string&) {
         return put_file("/tmp/quirel-locks-" + std::to_string(w.uid), "");
       }},
      {"held lock files put in the writer's own lock folder while anyone could write in it", false,
       [](const Writer& w, const std::string& book) {
         struct stat st {};
         if (::stat(book.c_str(), &st) != 0) return false;
         char by_inode[64];
         std::snprintf(by_inode, sizeof by_inode, "QuirelFile-%llx-%llx.lock",
                       static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
         const std::string folder = w.home + "/.cache/quirel-locks/";
         for (const std::string& name : {platform::book_lock_name(book) + ".lock", std::string(by_inode)}) {
           // Left open, so held for as long as the other user's process lives.
           int fd = ::open((folder + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
           if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
         }
         return true;
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Writers m;
    Writer w = m.add();
    const std::string fallback = "/tmp/quirel-locks-" + std::to_string(w.uid);
    fs::remove_all(fallback);
    std::string book = m.make_book(w, m.books(w));
    if (!c.read_only_home) {
      // A home anyone may look in, with a lock folder anyone may write in.
      ::chmod(w.home.c_str(), 0755);
      fs::create_directories(w.home + "/.cache/quirel-locks");
      for (const std::string& f : {w.home + "/.cache", w.home + "/.cache/quirel-locks"}) {
        ASSERT_EQ(::chown(f.c_str(), w.uid, w.uid), 0);
      }
      ::chmod((w.home + "/.cache/quirel-locks").c_str(), 0777);
    }
    OtherUser other([&] { return c.plant(w, book); });
    ASSERT_TRUE(other.acted());
    auto& a = m.start(w, c.read_only_home);
    auto& b = m.start(w, c.read_only_home);
    EXPECT_EQ(m.call(a, "book_open", {{"path", book}}), "ok");
    EXPECT_EQ(m.call(b, "book_open", {{"path", book}}), kHeldElsewhere);
    std::error_code ec;
    fs::remove_all(fallback, ec);
  }
}

// A relative HOME names another folder from every working folder: the
// writer's lists and palettes stay in the home the system records, so a
// start from another folder still knows them.
TEST(LocksAndHandOffs, ARelativeHomeKeepsTheListsInTheRecordedHome) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Writers m;
  Writers::Writer w = m.add();
  std::string book = m.make_book(w, m.books(w));
  auto env = m.environment(w, {{"HOME", "rel/home"}});
  std::vector<std::string> args = m.launcher(w);
  args.erase(args.begin());
  args.push_back(QUIREL_HEADLESS);
  auto run_in = [&](const std::string& folder, const std::vector<Json>& requests) {
    std::string cwd = m.dir.file(folder);
    fs::create_directories(cwd);
    EXPECT_EQ(::chown(cwd.c_str(), w.uid, w.uid), 0);
    std::vector<std::string> lines;
    for (const Json& r : requests) lines.push_back(r.dump());
    return testing::run_headless(lines, env, args, cwd, "/usr/bin/unshare");
  };
  auto first = run_in("one", {{{"id", 1}, {"command", "book_open"}, {"args", {{"path", book}}}},
                              {{"id", 2}, {"command", "themes_write"}, {"args", {{"text", "palettes"}}}}});
  ASSERT_TRUE(first.answer(1).contains("ok")) << first.answer(1).dump();
  ASSERT_TRUE(first.answer(2).contains("ok")) << first.answer(2).dump();
  auto second = run_in("two", {{{"id", 1}, {"command", "book_recent"}, {"args", Json::object()}},
                               {{"id", 2}, {"command", "themes_read"}, {"args", Json::object()}}});
  EXPECT_EQ(second.answer(1), (Json{{"id", 1}, {"ok", {{{"name", "novel"}, {"path", book}}}}}));
  EXPECT_EQ(second.answer(2), (Json{{"id", 2}, {"ok", "palettes"}}));
  EXPECT_FALSE(fs::exists(m.dir.file("one/rel"))) << "the lists went below the working folder";
}

}  // namespace
}  // namespace quirel
