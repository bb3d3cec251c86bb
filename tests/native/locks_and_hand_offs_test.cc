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
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/db_fixture.h"
#include "support/harness.h"
#include "support/headless.h"
#include "support/headless_child.h"
#include "support/world_tables.h"

namespace quirel {
namespace {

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

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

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

// A process of a user without a home folder the system knows of, with a
// cache folder left to root by a run as root: the lock goes to the user's own
// folder in the temporary folder, and when that cannot be used either, the
// refusal names it and says why, never blaming another program.
TEST(LocksAndHandOffs, ALockFolderThatCannotBeUsedIsSaidAsSuch) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  // No account has this id, so no home folder is recorded for it.
  const uid_t uid = 3000000 + static_cast<uid_t>(::getpid() % 100000);
  const std::string id = std::to_string(uid);
  TempDir dir;
  ::chown(dir.path().c_str(), uid, uid);
  const std::string place = "/tmp/quirel-locks-" + id;
  fs::remove_all(place);
  std::string book = dir.file("novel.quirel");
  {
    testing::Harness maker;
    ASSERT_TRUE(maker.call("book_create", {{"path", book}, {"title", "N"}}).ok);
  }
  ::chown(book.c_str(), uid, uid);
  fs::create_directories(dir.file("cache/quirel-locks"));
  const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", dir.file("data")},
                                                  {"XDG_CONFIG_HOME", dir.file("config")},
                                                  {"XDG_CACHE_HOME", dir.file("cache")},
                                                  {"XDG_RUNTIME_DIR", ""},
                                                  {"HOME", dir.file("cache")}};
  auto open_as_user = [&] {
    auto run = testing::run_headless({Json{{"id", 1}, {"command", "book_open"}, {"args", {{"path", book}}}}.dump()},
                                     env, {"--reuid=" + id, "--regid=" + id, "--clear-groups", QUIREL_HEADLESS}, "",
                                     "/usr/bin/setpriv");
    Json answer = run.answer(1);
    return answer.contains("ok") ? std::string("ok") : answer.value("error", answer.dump());
  };
  ASSERT_EQ(::mkdir(place.c_str(), 0700), 0);
  EXPECT_EQ(open_as_user(), "The book cannot be locked against other programs: " + place + " belongs to another user.");
  fs::remove_all(place);
  EXPECT_EQ(open_as_user(), "ok");
  struct stat st {};
  ASSERT_EQ(::lstat(place.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(fs::is_empty(place)) << "a lock file was left behind";
  fs::remove_all(place);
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
      {"another user's read lock on the book keeps the writer out of nothing",
       [](SharedFolder& f) {
         std::string book = f.book;
         OtherUser reader([&] {
           int fd = ::open(book.c_str(), O_RDONLY | O_CLOEXEC);
           return fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0;
         });
         ASSERT_TRUE(reader.acted());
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

}  // namespace
}  // namespace quirel
