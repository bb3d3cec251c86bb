// The book's world connection and the hand-offs to Sagery. Sagery is played
// by a small script that writes its command line (NUL-separated) to the file
// QUIREL_TEST_SAGERY_ARGS names, prints and sleeps; it is found through a
// temporary setup root or beside a copy of quirel-headless.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/router.h"
#include "support/db_fixture.h"
#include "support/harness.h"
#include "support/headless.h"
#include "support/scoped_env.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using testing::build_file;
using testing::Harness;
using testing::Outcome;
using testing::rows_of;
using testing::TempDir;

// The order of steps is what the tests lean on. The arguments go to a .part file, the process id
// is written next, and the rename comes last, so once the args file exists it is complete and the
// pid file is there too. The script puts its own path first, which lets a test see which program
// was started. The two echo lines give it output on both streams, and the sleep keeps it running
// for as long as a test asks, or one second when unset.
constexpr const char* kStub =
    "#!/bin/sh\n"
    "printf '%s\\0' \"$0\" \"$@\" > \"$QUIREL_TEST_SAGERY_ARGS.part\"\n"
    "echo $$ > \"$QUIREL_TEST_SAGERY_ARGS.pid\"\n"
    "mv \"$QUIREL_TEST_SAGERY_ARGS.part\" \"$QUIREL_TEST_SAGERY_ARGS\"\n"
    "echo 'sagery says hello'\n"
    "echo 'sagery complains' >&2\n"
    "sleep \"${QUIREL_TEST_SAGERY_SLEEP:-1}\"\n";

// Parent folders are made as needed, an existing file is overwritten, and its permissions are
// replaced by the given ones, so a call can also turn a program into a plain file.
void write_text(const std::string& path, const std::string& text, fs::perms perms = fs::perms::owner_read |
                                                                                   fs::perms::owner_write) {
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream is closed at the end of this statement, so the text is on file before the
  // permissions change and no write handle is left to stop a script from being run.
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

void write_stub(const std::string& path) { write_text(path, kStub, fs::perms::owner_all); }

// Access and modification time are both set to the same moment. The nanoseconds are separate so a
// test can check how fractions of a second are reported.
void set_mtime(const std::string& path, std::int64_t sec, long nsec) {
  timespec times[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// With no id the world_id row is left out altogether, while an empty id stores a row with an empty
// value; the tests tell these two apart. Both texts are pasted into the SQL, so they must not
// contain a single quote.
void make_world(const std::string& path, const std::optional<std::string>& id, const std::string& name = "Erde") {
  std::string sql = "CREATE TABLE meta (k TEXT PRIMARY KEY, v TEXT);"
                    "INSERT INTO meta VALUES ('format', 'sagery-world'), ('name', '" + name + "');";
  if (id) sql += "INSERT INTO meta VALUES ('world_id', '" + *id + "');";
  build_file(path, sql);
}

// The command line the stub last received (its own path first), once it has
// been written whole.
std::optional<std::vector<std::string>> started_with(const std::string& args_file) {
  // The limit is there only to end a test whose stub never started; the loop returns as soon as
  // the file appears. Callers must check for the empty answer before using the line.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!fs::exists(args_file)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string bytes = testing::file_bytes(args_file);
  std::vector<std::string> out;
  std::size_t at = 0;
  // Each NUL closes one argument, so empty arguments are kept. For the bytes "a", NUL, "bc", NUL
  // the first pass takes "a" and moves to 2, the second takes "bc" and moves to 5, and the next
  // search finds nothing.
  for (std::size_t nul; (nul = bytes.find('\0', at)) != std::string::npos; at = nul + 1) {
    out.push_back(bytes.substr(at, nul - at));
  }
  // Taking the file away makes the next call wait for a new start instead of reading this one
  // again, and lets a test assert later that nothing was started.
  fs::remove(args_file);
  return out;
}

// An open book "b.quirel", a world file with the id W1, and a place for Sagery that starts out
// empty. Members are initialised in the order written, so dir must stay above the paths built from
// it. The program's folder has a space in its name, which the lookup and the hand-off have to
// survive.
struct WorldConnection : ::testing::Test {
  Harness h;
  TempDir dir;
  testing::ScopedEnv env;
  std::string root = dir.file("root");
  std::string args_file = dir.file("args");
  std::string book = dir.file("b.quirel");
  std::string world = dir.file("Erde.sagery");
  std::string program = dir.file("opt/Sagery Co/sagery-bin");

  void SetUp() override {
    env.set("QUIREL_SETUP_ROOT", root);
    env.set("XDG_DATA_HOME", "/user");
    // Cleared so that a value in the environment of whoever runs the tests cannot bring a
    // development build into the lookup.
    env.set("QUIREL_DEV_LORE", std::nullopt);
    env.set("QUIREL_TEST_SAGERY_ARGS", args_file);
    env.set("QUIREL_TEST_SAGERY_SLEEP", "0");
    ASSERT_TRUE(h.call("book_create", {{"path", book}, {"title", "B"}}).ok);
    ASSERT_TRUE(h.call("book_open", {{"path", book}}).ok);
    make_world(world, "W1");
  }

  // The Uninstall entry of all users or of this user.
  void entry(bool all_users, const Json& values) {
    // The per-user folder is the XDG_DATA_HOME value from SetUp, "/user", placed under the setup
    // root. A second call for the same kind of user overwrites the earlier entry.
    std::string folder = root + (all_users ? "/var/lib" : "/user") + "/quirel-setup/uninstall";
    write_text(folder + "/Sagery.json", values.dump());
  }
  // Two things make an installation: the executable itself and an entry whose folder and binary
  // name together lead to it. Tests that need one without the other write them separately.
  void install() {
    write_stub(program);
    entry(false, {{"InstallLocation", fs::path(program).parent_path().string()}, {"MainBinaryName", "sagery-bin"}});
  }
  // Writes the two rows straight into the open book, past the checks of world_connect, so a test
  // can start from links that command would refuse, such as a relative path or a mismatched id.
  void link(const std::string& id, const std::string& path) {
    auto guard = h.ctx.open.with_book("main");
    ASSERT_TRUE(guard);
    auto st = guard->db().prepare("INSERT OR REPLACE INTO meta (k, v) VALUES ('world_id', ?1), ('world_path', ?2)");
    ASSERT_TRUE(st);
    st->bind(1, id).bind(2, path);
    ASSERT_TRUE(st->run());
  }
  // Sorted by key, so world_id comes before world_path in the expected rows. An unlinked book
  // gives an empty list.
  std::vector<std::vector<std::string>> link_rows() {
    return rows_of(book, "SELECT k, v FROM meta WHERE k IN ('world_id', 'world_path') ORDER BY k");
  }
  Json state() {
    auto out = h.call("world_state");
    EXPECT_TRUE(out.ok) << out.error;
    // Reparsing turns the answer into a plain Json, whose keys are sorted, so that it can be
    // compared with a Json literal whatever order the answer was written in.
    return Json::parse(out.value.dump());
  }
  // Folds an outcome into one text, so that a refusal can be compared in a single line and a
  // success reads "ok".
  std::string said(const std::string& command, Json args) {
    auto out = h.call(command, std::move(args));
    return out.ok ? "ok" : out.error;
  }
};

TEST_F(WorldConnection, StateOfEachKindOfLink) {
  Harness bookless;
  EXPECT_EQ(bookless.call("world_state").error, "No book open.");

  auto s = state();
  // The raw text is compared here, which pins the order of the keys as well as the values for a
  // book without a link.
  EXPECT_EQ(h.call("world_state").value.dump(),
            R"({"installed":false,"connected":false,"found":false,"path":"","worldId":"","name":"",)"
            R"("changed":"","trouble":""})");
  install();
  EXPECT_TRUE(state()["installed"]);

  // An id without a path does not count as a connection, yet the id is still reported and it is no
  // trouble.
  link("W1", "");
  s = state();
  EXPECT_FALSE(s["connected"]);
  EXPECT_EQ(s["worldId"], "W1");
  EXPECT_EQ(s["trouble"], "");
  EXPECT_TRUE(s["installed"]);

  link("W1", world);
  // The time is answered in whole milliseconds since 1970, as text: 1700000000 s and 123456789 ns
  // give 1700000000123, the rest of the fraction being cut off.
  set_mtime(world, 1700000000, 123456789);
  s = state();
  EXPECT_EQ(s.dump(), Json({{"installed", true}, {"connected", true}, {"found", true}, {"path", world},
                            {"worldId", "W1"}, {"name", "Erde"}, {"changed", "1700000000123"}, {"trouble", ""}})
                          .dump());
  // A time before 1970 is answered as an empty text, not as a negative number.
  set_mtime(world, -5, 0);
  EXPECT_EQ(state()["changed"], "");

  fs::remove(program);  // from here on Sagery is not installed
  // With the program gone, installed is true exactly in the rows where found is true. A file that
  // cannot be read still counts as found, since no other id was seen in it, whereas a readable one
  // with another id or none does not. In the "empty id" row an empty id on both sides is no match:
  // the file is there, but neither its name nor its time is reported.
  struct Case {
    std::string label, path, id;
    std::function<void(const std::string&)> make;
    bool found, installed, changed;
    std::string name, trouble;
  } cases[] = {
      {"deleted", dir.file("Gone.sagery"), "W1", nullptr, false, false, false, "", ""},
      {"no drive", "Erde.sagery", "W1", nullptr, false, false, false, "",
       "File must be on this computer, named by its whole path from /."},
      {"not sagery", dir.file("w.txt"), "W1", nullptr, false, false, false, "", "Choose a .sagery file."},
      {"another world", dir.file("Other.sagery"), "W1", [](const std::string& p) { make_world(p, "V", "Mars"); },
       false, false, true, "Mars", "That file is a different world from this book's."},
      {"no id", dir.file("NoId.sagery"), "W1", [](const std::string& p) { make_world(p, std::nullopt, "Anon"); },
       false, false, true, "Anon", "That file is a different world from this book's."},
      {"empty id", dir.file("Empty.sagery"), "", [](const std::string& p) { make_world(p, "", "E"); }, false,
       false, false, "", ""},
      {"will not open", dir.file("Text.sagery"), "W1",
       [](const std::string& p) { write_text(p, "plain words, not a world file"); }, true, true, true, "",
       "File is damaged or not a Sagery file."},
      {"a folder", dir.file("Folder.sagery"), "W1", [](const std::string& p) { fs::create_directories(p); }, true,
       true, true, "", "File is damaged or not a Sagery file. (not a file)"},
  };
  for (const Case& c : cases) {
    // The cases without a maker need no file: two have paths that are refused as they stand, and
    // one is missing on purpose.
    if (c.make) c.make(c.path);
    link(c.id, c.path);
    s = state();
    EXPECT_EQ(s["found"], c.found) << c.label;
    EXPECT_EQ(s["installed"], c.installed) << c.label;
    EXPECT_EQ(!s["changed"].get<std::string>().empty(), c.changed) << c.label;
    EXPECT_EQ(s["name"], c.name) << c.label;
    // Compared as a beginning, because the message may carry further detail after the fixed words.
    EXPECT_EQ(s["trouble"].get<std::string>().substr(0, c.trouble.size()), c.trouble) << c.label << s;
    // An empty beginning fits any text, so this second check is what proves that no trouble was
    // reported in the rows that expect none.
    EXPECT_EQ(s["trouble"].get<std::string>().empty(), c.trouble.empty()) << c.label << s;
    EXPECT_EQ(s["path"], c.path) << c.label;
  }
}

// As the world program holds its file while it saves: the look answers busy
// at once, having read nothing, rather than after the busy timeout; the
// world file is looked at afresh once it is let go.
TEST_F(WorldConnection, AWorldFileHeldByAnotherProgramIsSaidBusyAtOnce) {
  link("W1", world);
  auto holder = db::Connection::open(world, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(holder);
  // An exclusive transaction keeps other connections from reading the file, and the rename in the
  // next step stays uncommitted until the COMMIT below.
  ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE"));
  ASSERT_TRUE(holder->exec("UPDATE meta SET v = 'Erde II' WHERE k = 'name'"));

  auto s = state();
  EXPECT_EQ(s.value("busy", false), true) << s;
  // Connected, found and the time of change do not need the file's contents, so they are still
  // answered; the name does, so it stays empty.
  EXPECT_TRUE(s["connected"]);
  EXPECT_TRUE(s["found"]);
  EXPECT_EQ(s["trouble"], "");
  EXPECT_EQ(s["name"], "");
  EXPECT_NE(s["changed"], "");
  EXPECT_EQ(said("world_connect", {{"path", world}}), "World file is busy in another program. Try again in a moment.");
  // The refused connect must leave the link as it was.
  EXPECT_EQ(link_rows(), (std::vector<std::vector<std::string>>{{"world_id", "W1"}, {"world_path", world}}));

  ASSERT_TRUE(holder->exec("COMMIT"));
  s = state();
  // When the file is free the busy key is missing, not false. The new name shows that no earlier
  // answer was kept.
  EXPECT_FALSE(s.contains("busy")) << s;
  EXPECT_EQ(s["name"], "Erde II");
  EXPECT_EQ(s["trouble"], "");
}

TEST_F(WorldConnection, TheInstalledProgramIsFoundByItsUninstallEntry) {
  Json plain = {{"InstallLocation", fs::path(program).parent_path().string()}, {"MainBinaryName", "sagery-bin"}};
  write_stub(program);
  // The executable is already in place here, so the file alone is not enough without an entry
  // pointing to it.
  EXPECT_FALSE(state()["installed"]) << "no entry";

  // A machine entry whose file is gone is passed over for the user's.
  entry(true, {{"InstallLocation", dir.file("nowhere")}, {"MainBinaryName", "sagery-bin"}});
  EXPECT_FALSE(state()["installed"]);
  entry(false, plain);
  EXPECT_TRUE(state()["installed"]);

  // Quotes and white space at the ends are cleaned; spaces inside stay.
  entry(false, {{"InstallLocation", "  \"" + fs::path(program).parent_path().string() + "\" "},
                {"MainBinaryName", " sagery-bin\t"}});
  EXPECT_TRUE(state()["installed"]);
  // Without a binary name the file is "Sagery".
  entry(false, {{"InstallLocation", fs::path(program).parent_path().string()}});
  // The folder is right, but it holds "sagery-bin" and not yet a file called "Sagery", so the
  // default name finds nothing until the stub is written there.
  EXPECT_FALSE(state()["installed"]);
  write_stub(fs::path(program).parent_path() / "Sagery");
  EXPECT_TRUE(state()["installed"]);
  // Values that are not text read as missing.
  entry(false, {{"InstallLocation", 7}, {"MainBinaryName", "sagery-bin"}});
  // Both file names now exist in the real folder, so this answer can only come from the unusable
  // InstallLocation.
  EXPECT_FALSE(state()["installed"]);
  // Once the white space and quotes are stripped nothing is left, and an empty folder counts as no
  // folder.
  entry(false, {{"InstallLocation", "  \"\"  "}});
  EXPECT_FALSE(state()["installed"]);
  // A relative folder names nothing, whatever the working folder holds.
  entry(false, {{"InstallLocation", fs::relative(fs::path(program).parent_path()).string()}});
  EXPECT_FALSE(state()["installed"]);
  // The machine's entry comes first.
  entry(true, plain);
  // The user's entry still holds the relative folder, so the machine's entry alone accounts for
  // this answer.
  EXPECT_TRUE(state()["installed"]);
}

TEST_F(WorldConnection, ConnectRefusalsChangeNothing) {
  Harness bookless;
  EXPECT_EQ(bookless.call("world_connect", {{"path", world}}).error, "No book open.");
  // Sagery is installed so that a mistaken hand-off would leave an args file, which gives the
  // check for its absence below something to catch.
  install();
  make_world(dir.file("NoId.sagery"), std::nullopt);
  make_world(dir.file("Empty.sagery"), "");
  write_text(dir.file("Text.sagery"), "not a world");
  struct Case {
    std::string path, said;
  } cases[] = {
      {"Erde.sagery", "File must be on this computer, named by its whole path from /."},
      {dir.file("Erde.txt"), "Choose a .sagery file."},
      {dir.file("Gone.sagery"), dir.file("Gone.sagery") + " not found."},
      {dir.file("NoId.sagery"), "Cannot use this world file \u2014 it has no ID."},
      {dir.file("Empty.sagery"), "Cannot use this world file \u2014 it has no ID."},
  };
  for (const Case& c : cases) EXPECT_EQ(said("world_connect", {{"path", c.path}}), c.said) << c.path;
  // Just the refusal is pinned here, not its wording.
  EXPECT_NE(said("world_connect", {{"path", dir.file("Text.sagery")}}), "ok");
  // A result of 0 means the error begins with these words; what follows them is left open.
  EXPECT_EQ(said("world_connect", Json::object()).find("invalid args `path`"), 0u);
  EXPECT_TRUE(link_rows().empty());
  // SQLite can create a missing database when it opens one, so this makes sure that looking for
  // the world did not leave a new file behind.
  EXPECT_FALSE(fs::exists(dir.file("Gone.sagery")));
  EXPECT_FALSE(fs::exists(args_file)) << "nothing was handed over";

  // Another world is refused with both rows as they were.
  link("V", "/elsewhere/Mars.sagery");
  // The book holds the id V and the file W1. The ids decide, even though the stored path leads
  // nowhere.
  EXPECT_EQ(said("world_connect", {{"path", world}}), "Different world from this book's. Nothing changed.");
  EXPECT_EQ(link_rows(), (std::vector<std::vector<std::string>>{{"world_id", "V"},
                                                                  {"world_path", "/elsewhere/Mars.sagery"}}));
}

TEST_F(WorldConnection, ConnectStoresTheRealPathAndHandsTheWorldOver) {
  // Not installed: the hand-off fails and is ignored.
  fs::create_directories(dir.file("links"));
  fs::create_symlink(world, dir.file("links/Alias.sagery"));
  auto out = h.call("world_connect", {{"path", dir.file("links/Alias.sagery")}});
  ASSERT_TRUE(out.ok) << out.error;
  // The expected path is made canonical too, because the temporary folder may itself lie behind a
  // symbolic link.
  std::string real = fs::canonical(world).string();
  auto s = Json::parse(out.value.dump());
  EXPECT_TRUE(s["connected"]);
  EXPECT_TRUE(s["found"]);
  EXPECT_TRUE(s["installed"]) << "a found world of this book answers installed without probing";
  EXPECT_EQ(s["path"], real);
  EXPECT_EQ(link_rows(), (std::vector<std::vector<std::string>>{{"world_id", "W1"}, {"world_path", real}}));

  // The same world moved: re-pointed, and Sagery is handed the new place.
  install();
  // The ending in capitals must be accepted as well, and the space must reach Sagery inside a
  // single argument.
  std::string moved = dir.file("moved/Erde copy.SAGERY");
  fs::create_directories(fs::path(moved).parent_path());
  // The copy carries the same id W1, which is why the book may be pointed at it although it is
  // already linked.
  fs::copy_file(world, moved);
  ASSERT_TRUE(h.call("world_connect", {{"path", moved}}).ok);
  EXPECT_EQ(link_rows(), (std::vector<std::vector<std::string>>{{"world_id", "W1"},
                                                                  {"world_path", fs::canonical(moved).string()}}));
  auto line = started_with(args_file);
  ASSERT_TRUE(line);
  // A connect carries no request of its own, so --book follows the world's path directly.
  EXPECT_EQ(*line, (std::vector<std::string>{program, fs::canonical(moved).string(), "--book", book}));
}

TEST_F(WorldConnection, ForgetDropsTheLinkAndOnRequestTheBooksLoreRows) {
  link("W1", world);
  Json scene = {{"sceneId", "s1"},
                {"date", {{"world", "W1"}, {"at", "5"}, {"precision", "day"}, {"calendar", nullptr}}},
                {"end", nullptr},
                {"placeId", "p"}};
  ASSERT_TRUE(h.call("world_scene_set", {{"scene", scene}}).ok);
  Json lore = {{"id", "l1"},    {"paragraphId", "p1"}, {"entryId", "e1"}, {"how", "added"},    {"from", 0},
               {"to", 3},       {"quote", "Ann"},      {"before", ""},    {"after", " went"}, {"at", "t"}};
  auto put = h.call("world_link_put", {{"link", lore}});
  ASSERT_TRUE(put.ok) << put.error;

  auto out = h.call("world_forget", {{"clearLinks", false}});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_FALSE(Json::parse(out.value.dump())["connected"]);
  // The link is gone, but with clearLinks false the two counts below must still be 1.
  EXPECT_TRUE(link_rows().empty());
  EXPECT_EQ(rows_of(book, "SELECT count(*) FROM lore_links")[0][0], "1");
  EXPECT_EQ(rows_of(book, "SELECT count(*) FROM lore_scenes")[0][0], "1");

  // The first forget removed the link, so it is set again for the second round.
  link("W1", world);
  ASSERT_TRUE(h.call("world_forget", {{"clearLinks", true}}).ok);
  EXPECT_TRUE(link_rows().empty());
  EXPECT_EQ(rows_of(book, "SELECT count(*) FROM lore_links")[0][0], "0");
  EXPECT_EQ(rows_of(book, "SELECT count(*) FROM lore_scenes")[0][0], "0");
  // Forgetting concerns the book; the world file is left alone.
  EXPECT_TRUE(fs::exists(world));

  // A book without either table: nothing made, nothing refused.
  {
    // The inner block lets go of the book before link() asks for it again.
    auto guard = h.ctx.open.with_book("main");
    ASSERT_TRUE(guard);
    ASSERT_TRUE(guard->db().exec("DROP TABLE lore_links; DROP TABLE lore_scenes;"));
  }
  link("W1", world);
  EXPECT_EQ(said("world_forget", {{"clearLinks", true}}), "ok");
  EXPECT_TRUE(link_rows().empty());
  EXPECT_TRUE(rows_of(book, "SELECT name FROM sqlite_master WHERE name LIKE 'lore_%'").empty());
  EXPECT_EQ(said("world_forget", {{"clearLinks", "yes"}}).find("invalid args `clearLinks`"), 0u);
  Harness bookless;
  EXPECT_EQ(bookless.call("world_forget", {{"clearLinks", true}}).error, "No book open.");
}

TEST_F(WorldConnection, HandOffsStartSageryWithTheExactCommandLine) {
  install();
  link("W1", world);
  // The keys are deliberately out of alphabetical order: the hand-off passes the fact as one
  // argument of compact JSON with sorted keys, nulls included.
  Json fact = {{"source", {{"quote", "q"}, {"bookId", "b"}}},
               {"since", {{"world", "W1"}, {"at", "-3"}, {"precision", "year"}, {"calendar", nullptr}}},
               {"entryId", "e1"}};
  Json moves = {{"since", nullptr}, {"ids", {"f2", "f1"}}};
  // The request is the part between the world's path and --book. An empty entryId for world_show
  // adds nothing at all. Names and words lose white space at both ends, including the no-break
  // space U+00A0 and the wide space U+3000, while an id such as " id 1 " is passed on untouched.
  struct Case {
    std::string command;
    Json args;
    std::vector<std::string> request;
  } cases[] = {
      {"world_show", {{"entryId", "e1"}}, {"--entry", "e1"}},
      {"world_show", {{"entryId", ""}}, {}},
      {"world_add", {{"name", "\u00a0 Ann Lee \u3000\n"}, {"entryId", " id 1 "}}, {"--add", "Ann Lee", "--id", " id 1 "}},
      {"world_alias", {{"word", "\tAnnie "}, {"entryId", "e1"}}, {"--alias", "Annie", "--entry", "e1"}},
      {"world_fact",
       {{"fact", fact}},
       {"--fact",
        R"({"entryId":"e1","since":{"at":"-3","calendar":null,"precision":"year","world":"W1"},)"
        R"("source":{"bookId":"b","quote":"q"}})"}},
      {"world_move_facts", {{"moves", moves}}, {"--move-facts", R"({"ids":["f2","f1"],"since":null})"}},
  };
  for (const Case& c : cases) {
    auto out = h.call(c.command, c.args);
    ASSERT_TRUE(out.ok) << c.command << ": " << out.error;
    EXPECT_TRUE(out.value.is_null());
    // Reading the line also removes the file, so each round waits for its own start.
    auto line = started_with(args_file);
    ASSERT_TRUE(line) << c.command;
    std::vector<std::string> expected = {program, world};
    expected.insert(expected.end(), c.request.begin(), c.request.end());
    expected.insert(expected.end(), {"--book", book});
    EXPECT_EQ(*line, expected) << c.command;
  }

  // The file's existence is not Sagery's precondition.
  fs::remove(world);
  // The path is still handed over when its file is gone.
  ASSERT_TRUE(h.call("world_show", {{"entryId", "e1"}}).ok);
  EXPECT_TRUE(started_with(args_file));
}

TEST_F(WorldConnection, HandOffRefusals) {
  // The request's own checks come before the connection is looked at.
  struct Case {
    std::string command;
    Json args;
    std::string said;
  } checks[] = {
      {"world_add", {{"name", " \u2003 "}, {"entryId", "e"}}, "No words to add."},
      {"world_add", {{"name", "Ann"}, {"entryId", ""}}, "No words to add."},
      {"world_alias", {{"word", ""}, {"entryId", "e"}}, "No name to add."},
      {"world_alias", {{"word", "A"}, {"entryId", ""}}, "No name to add."},
      {"world_fact", {{"fact", {{"since", nullptr}}}}, "Choose who the fact is about."},
      {"world_fact", {{"fact", {{"entryId", ""}}}}, "Choose who the fact is about."},
      {"world_fact", {{"fact", {{"entryId", 5}}}}, "Choose who the fact is about."},
      {"world_fact", {{"fact", {{"entryId", nullptr}}}}, "Choose who the fact is about."},
      {"world_fact", {{"fact", "e1"}}, "Choose who the fact is about."},
      {"world_fact", {{"fact", nullptr}}, "Choose who the fact is about."},
      {"world_move_facts", {{"moves", {{"ids", Json::array()}}}}, "No facts to move."},
      {"world_move_facts", {{"moves", {{"ids", "f1"}}}}, "No facts to move."},
      {"world_move_facts", {{"moves", Json::array({"f1"})}}, "No facts to move."},
  };
  // The book has no link yet, so if the connection were checked first these calls would answer
  // that the book is not connected.
  for (const Case& c : checks) EXPECT_EQ(said(c.command, c.args), c.said) << c.command << c.args;
  // A missing fact is an argument error, unlike a fact of null above, which gets the request's own
  // message.
  EXPECT_EQ(said("world_fact", Json::object()).find("invalid args `fact`"), 0u);
  EXPECT_EQ(said("world_show", {{"entryId", 3}}).find("invalid args `entryId`"), 0u);

  Harness bookless;
  EXPECT_EQ(bookless.call("world_show", {{"entryId", "e"}}).error, "No book open.");
  // From here each step clears one obstacle and meets the next: no link, then a path that is not
  // whole, then no installed program.
  EXPECT_EQ(said("world_show", {{"entryId", "e"}}), "Book is not connected to a world.");
  link("W1", "Erde.sagery");
  EXPECT_EQ(said("world_add", {{"name", "A"}, {"entryId", "e"}}),
            "File must be on this computer, named by its whole path from /.");
  link("W1", world);
  EXPECT_EQ(said("world_alias", {{"word", "A"}, {"entryId", "e"}}), "Sagery not found on this computer.");

  // A development build is never run without QUIREL_DEV_LORE, and a file
  // that is no program answers the system's own words.
  write_text(program, "not a program", fs::perms::owner_read | fs::perms::owner_write);
  entry(false, {{"InstallLocation", fs::path(program).parent_path().string()}, {"MainBinaryName", "sagery-bin"}});
  EXPECT_EQ(said("world_show", {{"entryId", "e"}}), "Sagery would not start: Permission denied (os error 13)");
  // Now it may be executed, but it has neither a known binary format nor a "#!" line, so the
  // system refuses it with error 8.
  fs::permissions(program, fs::perms::owner_all);
  EXPECT_EQ(said("world_show", {{"entryId", "e"}}), "Sagery would not start: Exec format error (os error 8)");
  EXPECT_FALSE(fs::exists(args_file));
}

TEST_F(WorldConnection, ARunningSageryHoldsNoBookOpen) {
  install();
  link("W1", world);
  // Long enough for the stub to outlive the checks below; the signal at the end stops it early.
  env.set("QUIREL_TEST_SAGERY_SLEEP", "60");
  ASSERT_TRUE(h.call("world_show", {{"entryId", "e1"}}).ok);
  ASSERT_TRUE(started_with(args_file));
  // Safe to read at this point because the stub writes its pid before the args file appears. The
  // number parsing stops at the line's end.
  pid_t stub = std::stoi(testing::file_bytes(args_file + ".pid"));
  // Signal 0 delivers nothing; it just asks whether the process exists.
  EXPECT_EQ(::kill(stub, 0), 0) << "the stub still runs";
  EXPECT_NE(::getsid(stub), ::getsid(0)) << "a session of its own";

  ASSERT_TRUE(h.call("book_close").ok);
  // A second process opens the same book while the stub is alive, which would show a hold on the
  // book passed on to the child.
  auto run = testing::run_headless({
      R"({"id": 1, "command": "book_open", "args": {"path": )" + Json(book).dump() + "}}",
  });
  EXPECT_TRUE(run.answer(1).contains("ok")) << run.answer(1);
  EXPECT_EQ(::kill(stub, 0), 0);
  ::kill(-stub, SIGTERM);  // its whole group: the shell and its sleep
}

// Sagery's development build beside a copy of the program: the checkout is
// the folder above the program's own.
struct DevelopmentBuild : ::testing::Test {
  TempDir dir;
  std::string copy = dir.file("checkout/build/quirel-headless");
  std::string release = dir.file("checkout/lore-app/target/release/sagery");
  std::string debug = dir.file("checkout/lore-app/target/debug/sagery");
  std::string book = dir.file("b.quirel");
  std::string world = dir.file("Erde.sagery");
  std::string args_file = dir.file("args");

  void SetUp() override {
    fs::create_directories(fs::path(copy).parent_path());
    fs::copy_file(QUIREL_HEADLESS, copy);
    make_world(world, "W1");
  }
  // Creates and opens a fresh book, then sends the given requests, with the setup root and user
  // folders pointed into the temporary folder. Ids 90 and 91 are taken by the preparation, so
  // callers should use others.
  testing::HeadlessRun run(const std::vector<std::string>& requests, const std::optional<std::string>& dev_lore) {
    std::vector<std::string> all = {
        R"({"id": 90, "command": "book_create", "args": {"path": )" + Json(book).dump() + R"(, "title": "B"}})",
        R"({"id": 91, "command": "book_open", "args": {"path": )" + Json(book).dump() + "}}",
        R"({"wait": true})",
    };
    all.insert(all.end(), requests.begin(), requests.end());
    std::map<std::string, std::string> env = {{"QUIREL_SETUP_ROOT", dir.file("root")},
                                              {"QUIREL_TEST_SAGERY_ARGS", args_file},
                                              {"QUIREL_TEST_SAGERY_SLEEP", "0"},
                                              {"XDG_RUNTIME_DIR", dir.path().string()},
                                              {"XDG_DATA_HOME", dir.file("data")},
                                              {"XDG_CONFIG_HOME", dir.file("config")}};
    // No value leaves the variable out of this map, which is a different case from passing some
    // other text.
    if (dev_lore) env["QUIREL_DEV_LORE"] = *dev_lore;
    // Each run creates the book anew, so the file and any link stored in it by an earlier run must
    // go first.
    fs::remove(book);
    return testing::run_headless(all, env, {}, {}, copy);
  }
};

TEST_F(DevelopmentBuild, FoundOnlyWithQuirelDevLoreExactlyOne) {
  write_stub(release);
  const std::string ask = R"({"id": 1, "command": "world_state"})";
  // The value is compared as it stands: "1 " with a trailing space is refused just like "yes" or
  // no value.
  struct Case {
    std::optional<std::string> value;
    bool installed;
  } cases[] = {{"1", true}, {"yes", false}, {"1 ", false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    auto out = run({ask}, c.value);
    ASSERT_TRUE(out.answer(1).contains("ok")) << out.answer(1);
    EXPECT_EQ(out.answer(1)["ok"]["installed"], c.installed) << c.value.value_or("unset");
  }
}

TEST_F(DevelopmentBuild, TheNewerBuildIsStartedAndItsOutputStaysOut) {
  write_stub(release);
  write_stub(debug);
  // Connecting already hands the world over, so this one request is enough to start a build.
  const std::string connect = R"({"id": 1, "command": "world_connect", "args": {"path": )" + Json(world).dump() + "}}";
  const std::string show = R"({"id": 2, "command": "world_show", "args": {"entryId": "e1"}})";
  struct Case {
    std::int64_t release_time, debug_time;
    std::string started;
  } cases[] = {
      {1700000100, 1700000000, release},
      {1700000000, 1700000100, debug},
      {1700000000, 1700000000, debug},  // a tie goes to debug
  };
  for (const Case& c : cases) {
    // Both times are set in each round, so the order in which the stubs were written has no
    // influence on the choice.
    set_mtime(release, c.release_time, 0);
    set_mtime(debug, c.debug_time, 0);
    auto out = run({connect}, "1");
    ASSERT_TRUE(out.answer(1).contains("ok")) << out.answer(1);
    // Only the host's own JSON lines: the stub printed into /dev/null.
    for (const auto& line : out.lines) EXPECT_TRUE(line.is_object()) << line;
    auto line = started_with(args_file);
    ASSERT_TRUE(line);
    // The first element is the stub's own path, which tells which of the two builds was started.
    EXPECT_EQ(*line, (std::vector<std::string>{c.started, fs::canonical(world).string(), "--book", book}));
  }

  // Without QUIREL_DEV_LORE a hand-off finds nothing, and starts nothing.
  auto out = run({connect, R"({"wait": true})", show}, std::nullopt);
  EXPECT_EQ(out.answer(2)["error"], "Sagery not found on this computer.") << out.answer(2);
  EXPECT_FALSE(fs::exists(args_file));
}

}  // namespace
}  // namespace quirel
