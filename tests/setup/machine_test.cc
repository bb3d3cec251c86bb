// The setup program's machine layer and its pure decisions.
#include <gtest/gtest.h>
#include <limits.h>

#include "local_record.h"
#include "machine.h"
#include "machine/desktop_entries.h"
#include "progress.h"
#include "removal.h"
#include "start.h"
#include "support.h"

namespace quirel::setup {
namespace {

namespace fs = std::filesystem;

using testing::Machine;

// The command line alone decides between the window, removing with and without questions, and
// passing the work on to the app's own uninstaller.
TEST(SetupStart, CommandLineDecides) {
  using K = StartChoice::Kind;
  struct Case {
    std::vector<std::string> args;
    K kind;
    // The position of the "_?=" argument. It is compared for Forward only, as the other kinds do
    // not use it.
    std::size_t marker;
  };
  // "--remove" is needed for anything but the window. "--remove" and "--quiet" match exactly,
  // while "/S" also counts in small letters. "_?=" forwards even with nothing behind it and wins
  // over "--quiet"; without its equals sign it is just an unknown argument.
  const Case cases[] = {
      {{}, K::Window, 0},
      {{"book.quirel"}, K::Window, 0},
      {{"--quiet", "/S", "_?=/x"}, K::Window, 0},
      {{"--remove"}, K::Remove, 0},
      {{"--remove", "--Quiet"}, K::Remove, 0},
      {{"--remove", "/SS"}, K::Remove, 0},
      {{"--REMOVE", "--quiet"}, K::Window, 0},
      {{"--remove", "--quiet"}, K::Quiet, 0},
      {{"--remove", "/S"}, K::Quiet, 0},
      {{"/s", "--remove"}, K::Quiet, 0},
      {{"--remove", "--quiet", "_?=/opt/Demo"}, K::Forward, 2},
      {{"_?=/opt/Demo", "--remove"}, K::Forward, 0},
      {{"--remove", "_?="}, K::Forward, 1},
      {{"--remove", "_?"}, K::Remove, 0},
  };
  for (const auto& c : cases) {
    auto choice = choose_start(c.args);
    EXPECT_EQ(choice.kind, c.kind) << ::testing::PrintToString(c.args);
    if (c.kind == K::Forward) {
      EXPECT_EQ(choice.marker, c.marker) << ::testing::PrintToString(c.args);
    }
  }
}

TEST(SetupMachine, VersionsCompareByNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // A missing, empty or unreadable part counts as 0, so "1..2" equals "1.0.2", and the "0-beta" of
  // "2.0-beta" equals 0. Spaces and a plus sign are accepted. The largest part that still counts
  // is the greatest 64-bit number.
  const Case cases[] = {
      {"1.2", "1.2.0", 0},        {"1.10", "1.9", 1},          {"1.0.2", "1.0.10", -1},
      {"2.0-beta", "2.0", 0},     {" +3 . 1", "3.1", 0},       {"-1", "0", 0},
      {"", "0.0", 0},             {"18446744073709551615", "1", 1},
      {"18446744073709551616", "0", 0},  // too large counts as 0
      {"1.a", "1.0", 0},          {"1..2", "1.0.2", 0},        {"0.9", "1", -1},
  };
  for (const auto& c : cases) {
    auto got = compare_versions(c.a, c.b);
    // Brings the result to -1, 0 or 1, so it can be compared with the table and printed.
    int order = got < 0 ? -1 : got > 0 ? 1 : 0;
    EXPECT_EQ(order, c.order) << c.a << " vs " << c.b;
  }
}

TEST(SetupMachine, CheckFolderCleansOrRefuses) {
  // The expected paths below include this machine's root, as the system's folders are refused
  // under a test root just as under "/".
  Machine m;
  const std::string network = "Choose a folder on this computer, not on the network.";
  const std::string whole = "Choose a whole folder path, such as /opt.";
  const std::string drive = "Choose a folder, not the whole file system.";
  const std::string own = "The system's own folders are not a place for apps.";
  const std::string entries = "The desktop cannot start apps from a folder whose path holds % or a line break.";
  const std::string too_long =
      "Choose a shorter folder path: the system cannot reach files in a folder whose path is this long.";
  // Room for one more name under the system's limit, and no more.
  std::string longest = "/srv";
  // PATH_MAX counts the closing zero, and one more name needs a slash and up to NAME_MAX bytes. On
  // Linux that leaves 4096 - 1 - 255 - 1 = 3839 bytes for the folder.
  while (longest.size() < PATH_MAX - 1 - NAME_MAX - 1) {
    // Names of at most 200 bytes stay below NAME_MAX, so only the whole length is tested. The path
    // grows by 201 bytes a round from 4 to 3823, and the last round adds a slash and 15 letters to
    // reach 3839.
    longest += "/" + std::string(std::min<std::size_t>(200, PATH_MAX - 1 - NAME_MAX - 1 - longest.size() - 1), 'a');
  }
  struct Case {
    std::string text;
    std::string answer;
    bool refused;
  };
  // Spaces and trailing separators go first, then the kind of path is judged. Dots are resolved
  // before the comparison with the system's folders, so "/opt/../etc" counts as "/etc". That
  // comparison ignores case and takes whole names: "/usrapps" is not below "/usr", and
  // "/usr/local" is allowed. A path of 3839 bytes passes, and one more letter is refused.
  const Case cases[] = {
      {"  /srv/Apps/  ", "/srv/Apps", false},
      {"/srv/My Apps\\", "/srv/My Apps", false},
      {"\\\\server\\share", network, true},
      {"\\\\", whole, true},  // the trailing separators go first
      {"apps/here", whole, true},
      {"", whole, true},
      {"/", whole, true},  // nothing is left once the slash goes
      {"/.", drive, true},
      {"/srv/..", drive, true},
      {"/usr", own, true},
      {"/USR/bin", own, true},
      {"/usr/local/apps", "/usr/local/apps", false},
      {"/usrapps", "/usrapps", false},
      {"/etc/x", own, true},
      {"/lib64/x", own, true},
      {"/var", own, true},
      {"/opt/../etc", own, true},
      {m.root() + "/usr/share/x", own, true},
      {m.root() + "/opt/Demo", m.root() + "/opt/Demo", false},
      {"/home/writer/Apps", "/home/writer/Apps", false},
      // The desktop's entries cannot start a program from these.
      {"/srv/Apps 100%", entries, true},
      {"/srv/Apps\nold", entries, true},
      {"/srv/bad\xff", entries, true},
      {"/srv/My \"Apps\" $1 \\ café", "/srv/My \"Apps\" $1 \\ café", false},
      {longest, longest, false},
      {longest + "b", too_long, true},
      {longest + "/" + std::string(200, 'b') + "/" + std::string(60, 'c'), too_long, true},  // over the whole limit
      {"/srv/" + std::string(NAME_MAX, 'a') + "/x", "/srv/" + std::string(NAME_MAX, 'a') + "/x", false},
      {"/srv/" + std::string(NAME_MAX + 1, 'a') + "/x", too_long, true},
  };
  for (const auto& c : cases) {
    auto got = check_folder(c.text);
    // One table holds both outcomes: `answer` is the sentence for a refused path and the cleaned
    // path for an accepted one.
    if (c.refused) {
      ASSERT_TRUE(std::holds_alternative<FolderRefused>(got)) << c.text;
      EXPECT_EQ(std::get<FolderRefused>(got).said, c.answer) << c.text;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.text;
      EXPECT_EQ(std::get<std::string>(got), c.answer) << c.text;
    }
  }
}

// Root installs for every user; the other user is uid 65534, which needs no
// account.
TEST(SetupMachine, ForEveryoneOnlyFoldersOthersCannotChangeAreChosen) {
  // Only root installs for everyone, and only root can give the folders below to another user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to install for every user";
  Machine m;
  const std::string r = m.root();
  // The mode is set after creating the folder, because the umask would otherwise take away the
  // rights for others that the cases need.
  auto folder = [](const std::string& path, mode_t mode, uid_t owner) {
    fs::create_directories(path);
    ::chown(path.c_str(), owner, owner);
    ::chmod(path.c_str(), mode);
  };
  folder(r + "/shared", 01777, 0);  // where everyone may put things, as /tmp
  folder(r + "/shared/Theirs", 0777, 65534);
  folder(r + "/home/alice", 0755, 65534);
  folder(r + "/open", 0777, 0);
  folder(r + "/safe", 0755, 0);
  // Three links: one of root's to a folder others can change, one of root's to a folder they
  // cannot, and one that belongs to the other user although it leads to the same closed folder.
  fs::create_directory_symlink(r + "/shared/Theirs", r + "/to-theirs");
  fs::create_directory_symlink(r + "/safe", r + "/to-safe");
  fs::create_directory_symlink(r + "/safe", r + "/their-link");
  ::lchown((r + "/their-link").c_str(), 65534, 65534);
  auto refused = [](const std::string& path) {
    return "Other users can change " + path + ", so an app for everyone cannot go there.";
  };
  // The refusal names the folder on the way that others can change, not the path asked for, and
  // the path asked for need not exist yet. For a link, both its target and its owner count:
  // "their-link" is refused under its own name although "/safe" behind it is fine.
  const std::pair<std::string, std::string> cases[] = {
      // A sticky folder on the way: nobody else may move what root makes in it.
      {r + "/shared", ""},
      {r + "/shared/Quirel", ""},
      {r + "/shared/Theirs", refused(r + "/shared/Theirs")},
      {r + "/shared/Theirs/Quirel", refused(r + "/shared/Theirs")},
      {r + "/home/alice/Apps", refused(r + "/home/alice")},
      {r + "/open/Apps", refused(r + "/open")},
      {r + "/safe/../open/Apps", refused(r + "/open")},
      {r + "/to-safe/Apps", ""},
      {r + "/to-theirs/Apps", refused(r + "/shared/Theirs")},
      {r + "/their-link/Apps", refused(r + "/their-link")},
  };
  for (const auto& [path, said] : cases) {
    auto got = check_folder(path);
    if (said.empty()) {
      // An accepted path comes back as it was written; a link in it is not replaced by its target.
      EXPECT_EQ(std::get<std::string>(got), path);
    } else {
      ASSERT_TRUE(std::holds_alternative<FolderRefused>(got)) << path;
      EXPECT_EQ(std::get<FolderRefused>(got).said, said) << path;
    }
  }
  // Programs never go into a folder others may write in, sticky or not.
  EXPECT_EQ(refuse_shared_folder(r + "/shared", true), refused(r + "/shared"));
  EXPECT_EQ(refuse_shared_folder(r + "/to-safe", true), std::nullopt);
}

TEST(SetupMachine, ShortcutsAreTheOnesThatStartFromTheFolder) {
  // A shortcut belongs to an app when the program its Exec line starts lies in the app's folder,
  // at any depth.
  Machine m;
  const std::string entry = m.root() + "/Demo.desktop";
  // The folder must match by whole names, so neither "/opt/Demo App" nor "/opt/Demo2" is inside
  // "/opt/Demo". Only the started program counts: with "/usr/bin/env" in front, the path after it
  // is a mere argument.
  const std::pair<std::string, bool> cases[] = {
      {"Exec=\"/opt/Demo/my demo\" %f", true},
      {"Exec=\"/opt/Demo App/demo\" %f", false},
      {"Exec=/opt/Demo/bin/demo", true},
      {"Exec=\"/opt/100%%/demo\" %f", false},  // the folder below is "100%"
      {"Exec=\"/opt/My \\\\\"Apps\\\\\"/demo\"", false},
      {"Exec=/opt/Demo2/demo", false},
      {"Exec=/usr/bin/env /opt/Demo/demo", false},
      {"Name=Demo", false},
  };
  for (const auto& [line, starts] : cases) {
    testing::spill(entry, "[Desktop Entry]\nType=Application\n" + line + "\n");
    EXPECT_EQ(platform::entry_runs_from(entry, "/opt/Demo"), starts) << line;
  }
  // An Exec line writes a percent sign as "%%", because a single one introduces a field such as
  // %f.
  testing::spill(entry, "[Desktop Entry]\nExec=\"/opt/100%%/demo\" %f\n");
  EXPECT_TRUE(platform::entry_runs_from(entry, "/opt/100%"));
  // The quote is escaped twice in the file: \\" becomes \" when the value is read, and then a
  // plain quote when the quoted argument is taken apart.
  testing::spill(entry, "[Desktop Entry]\nExec=\"/opt/My \\\\\"Apps\\\\\"/demo\"\n");
  EXPECT_TRUE(platform::entry_runs_from(entry, "/opt/My \"Apps\""));
  // A shortcut that does not exist answers false and not an error.
  EXPECT_FALSE(platform::entry_runs_from(m.root() + "/none.desktop", "/opt/Demo"));
}

TEST(SetupMachine, PlacesFollowScopeAndRoot) {
  Machine m;
  using platform::Scope;
  // The root is put in front of each place, which keeps a test away from the folders of the real
  // system.
  const std::string& r = m.root();
  EXPECT_EQ(platform::apps_root(Scope::AllUsers), r + "/opt");
  EXPECT_EQ(platform::apps_root(Scope::ThisUser), r + "/home/writer/.local/opt");
  EXPECT_EQ(platform::entries_folder(Scope::AllUsers), r + "/var/lib/quirel-setup/uninstall");
  EXPECT_EQ(platform::entries_folder(Scope::ThisUser), r + "/home/writer/.local/share/quirel-setup/uninstall");
  EXPECT_EQ(platform::menu_folder(Scope::AllUsers), r + "/usr/local/share/applications");
  EXPECT_EQ(platform::menu_folder(Scope::ThisUser), r + "/home/writer/.local/share/applications");
  // There is no desktop shared by all users, so callers have to handle a missing value.
  EXPECT_EQ(platform::desktop_folder(Scope::AllUsers), std::nullopt);
  EXPECT_EQ(platform::desktop_folder(Scope::ThisUser), r + "/home/writer/Desktop");
  ::setenv("XDG_DATA_HOME", "/data", 1);
  // The variable replaces only the user's data folder, and the root still goes in front of it.
  EXPECT_EQ(platform::entries_folder(Scope::ThisUser), r + "/data/quirel-setup/uninstall");
  ::unsetenv("QUIREL_SETUP_ROOT");
  // Without the root variable the same calls give the real places.
  EXPECT_EQ(platform::apps_root(Scope::AllUsers), "/opt");
  EXPECT_EQ(platform::share_folder(Scope::AllUsers), "/usr/local/share");
}

TEST(SetupMachine, EntryStoreKeepsTextValuesOnly) {
  Machine m;
  const std::string folder = m.entries();
  EXPECT_TRUE(platform::entry_set(folder, "Demo", "DisplayVersion", "1.2"));
  EXPECT_TRUE(platform::entry_set(folder, "Demo", "InstallLocation", "\"/opt/Demo App\""));
  // A second write of the same name replaces that value and leaves the others, as the folder read
  // back below shows.
  EXPECT_TRUE(platform::entry_set(folder, "Demo", "DisplayVersion", "1.3"));
  auto app = installed_app("Demo");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->version, "1.3");
  // The value is stored with quotes around it, and they are taken off when it is read.
  EXPECT_EQ(app->folder, "/opt/Demo App");

  // A number or a list is not taken for text. Without a version in text form the app does not
  // count as installed, even though its entry exists.
  testing::spill(folder + "/Odd.json", R"({"DisplayVersion": 3, "InstallLocation": "\"\"", "DisplayName": ["x"]})");
  EXPECT_EQ(reg_value("Odd", "DisplayVersion"), std::nullopt);
  EXPECT_EQ(installed_app("Odd"), std::nullopt);
  // Adding a text version to the same entry is enough to make the app count as installed.
  EXPECT_TRUE(reg_add("Odd", "DisplayVersion", "2"));
  ASSERT_TRUE(installed_app("Odd"));
  EXPECT_EQ(installed_app("Odd")->folder, std::nullopt);  // only quotes: no folder

  testing::spill(folder + "/Broken.json", "{\"DisplayVersion\": ");
  // Writing a value means reading the entry first. If that fails, the write is refused, and the
  // file keeps its bytes.
  EXPECT_FALSE(reg_add("Broken", "X", "y"));  // a damaged entry is not overwritten
  EXPECT_EQ(testing::slurp(folder + "/Broken.json"), "{\"DisplayVersion\": ");
  // Brackets nested this deep must simply count as no entry.
  testing::spill(folder + "/Deep.json", std::string(100, '[') + std::string(100, ']'));
  EXPECT_EQ(platform::read_entry(folder, "Deep"), std::nullopt);

  // The name becomes part of a file name, so an empty one, dots or a slash could lead out of the
  // entries' folder. Reading and writing both turn them away.
  for (const char* bad : {"", ".", "..", "a/b", "../Demo"}) {
    EXPECT_FALSE(reg_add(bad, "X", "y")) << bad;
    EXPECT_EQ(reg_value(bad, "DisplayVersion"), std::nullopt) << bad;
  }
  EXPECT_TRUE(reg_delete("Demo"));
  EXPECT_EQ(installed_app("Demo"), std::nullopt);
  // A second deletion answers false, so a caller can tell that nothing was there.
  EXPECT_FALSE(reg_delete("Demo"));
}

TEST(SetupRecord, WritesExactBytes) {
  Local r{"demo", "Demo \"Two\"", "Demo", "demo", "1.0", "data:image/png;base64,AA==", "Your notes stay.\nÉ"};
  // The whole text is fixed: key order, two spaces of indentation, no line break at the end. The
  // line break inside the value is escaped, while É stays as it is.
  EXPECT_EQ(local_json(r),
            "{\n"
            "  \"id\": \"demo\",\n"
            "  \"name\": \"Demo \\\"Two\\\"\",\n"
            "  \"product\": \"Demo\",\n"
            "  \"exe\": \"demo\",\n"
            "  \"version\": \"1.0\",\n"
            "  \"icon\": \"data:image/png;base64,AA==\",\n"
            "  \"keeps\": \"Your notes stay.\\nÉ\"\n"
            "}");
  // What was written reads back as an equal record, including the quotes and the line break.
  EXPECT_EQ(parse_local(local_json(r)), r);
}

TEST(SetupRecord, ReadsObjectsAndArraysAndRefusesDamage) {
  // Left without its closing brace, so the cases can add keys, an ending or nothing. Its keys
  // stand in another order than the written record, which must not matter.
  const std::string good =
      R"({"keeps":"k","id":"demo","name":"Demo","product":"Demo","exe":"demo","version":"1","icon":"i")";
  struct Case {
    std::string text;
    bool read;
  };
  // An object may hold unknown keys and spaces after its end, but it needs each of the seven texts
  // exactly once. An array must hold the seven in the order of the written record. The product and
  // the exe must be single names, because paths are built from them: "../x", "bin/d" and an empty
  // product are refused.
  const Case cases[] = {
      {good + "}", true},
      {good + ",\"extra\":[1,{}]}", true},
      {good + "}  \n", true},
      {R"(["demo","Demo","Demo","demo","1","i","k"])", true},
      {R"(["demo","Demo","Demo","demo","1","i"])", false},
      {R"(["demo","Demo","Demo","demo","1","i",7])", false},
      {R"({"id":"demo","name":"Demo","product":"Demo","exe":"demo","version":"1","icon":"i"})", false},
      {R"({"id":"demo","name":"Demo","product":"Demo","exe":"demo","version":1,"icon":"i","keeps":"k"})", false},
      {good + ",\"id\":\"other\"}", false},
      {good + "} x", false},
      {good, false},
      {R"({"id":"d","name":"D","product":"../x","exe":"d","version":"1","icon":"i","keeps":"k"})", false},
      {R"({"id":"d","name":"D","product":"D","exe":"bin/d","version":"1","icon":"i","keeps":"k"})", false},
      {R"({"id":"d","name":"D","product":"","exe":"d","version":"1","icon":"i","keeps":"k"})", false},
      {"\"text\"", false},
      {std::string(200, '[') + std::string(200, ']'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_local(c.text).has_value(), c.read) << c.text;
  auto r = parse_local(good + "}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->keeps, "k");
  EXPECT_EQ(r->exe, "demo");
}

TEST(SetupProgress, InstallCountsOnlyFilesTheInstallerTouched) {
  Machine m;
  const std::string d = m.root() + "/app";
  // This file already has its full five bytes. Counting by size alone would show it as done before
  // the installer has written it.
  testing::spill(d + "/kept", "12345");  // same as before: untouched
  testing::spill(d + "/grown", "12");
  // The third value is the state of the file before the install, and for "new" there is none yet.
  // The last one remembers whether a change has been seen, so the same list must be handed to
  // watch_files each time.
  std::vector<FileWatch> w = {
      {"kept", d + "/kept", probe_file(d + "/kept"), 5, false},
      {"grown", d + "/grown", probe_file(d + "/grown"), 4, false},
      {"new", d + "/new", probe_file(d + "/new"), 3, false},
  };
  auto first = watch_files(w);
  EXPECT_EQ(done_of(first), 0u);
  // The file has nine bytes but is listed with four, so it counts four; otherwise the sum could
  // pass the total.
  testing::spill(d + "/grown", "123456789");  // beyond its size: counts its size
  testing::spill(d + "/new", "1");
  auto second = watch_files(w);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0].done, 0u);
  EXPECT_EQ(second[1].done, 4u);
  // A new file counts what it holds so far: one byte of three.
  EXPECT_EQ(second[2].done, 1u);
  EXPECT_EQ(second[2].path, "new");
  EXPECT_EQ(second[2].bytes, 3u);
  fs::remove(d + "/grown");  // deleted after writing: 0 while gone
  EXPECT_EQ(watch_files(w)[1].done, 0u);
  // The file has its listed size again. It counts as done at once because the change seen earlier
  // is remembered.
  testing::spill(d + "/grown", "1234");  // back, and still touched
  EXPECT_EQ(watch_files(w)[1].done, 4u);
}

TEST(SetupProgress, RemovalCountsBytesGone) {
  Machine m;
  const std::string d = m.root() + "/app";
  testing::spill(d + "/a", "1234");
  testing::spill(d + "/b", "12");
  // The sizes listed here are those from before the removal: "b" had six bytes and now has two,
  // and "c" is already gone.
  std::vector<AppFile> files = {{d + "/a", "a", 4}, {d + "/b", "b", 6}, {d + "/c", "c", 3}};
  auto list = removal_files(files);
  EXPECT_EQ(list[0].done, 0u);
  EXPECT_EQ(list[1].done, 4u);  // smaller than listed: the difference is gone
  // A file that is gone counts with its full size.
  EXPECT_EQ(list[2].done, 3u);
}

// Stands in for the window and keeps each event as one text, its name and its payload with a space
// between.
struct Recorder : Window {
  std::vector<std::string> sent;
  void emit(const std::string& event, const std::string& payload) override { sent.push_back(event + " " + payload); }
};

TEST(SetupProgress, EventKeepsKeyOrderAndDoneWithinTotal) {
  Recorder r;
  // Twelve of ten are reported as ten, so the bar never runs past its end.
  emit_progress(&r, "demo", "files", 12, 10, {{"a b", 10, 10}});
  // With no window the call does nothing, so removal code can report its progress without asking
  // first whether one is open.
  emit_progress(nullptr, "demo", "files", 1, 10, {});
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0],
            R"(setup-progress {"app":"demo","step":"files","done":10,"total":10,"files":[{"path":"a b","bytes":10,"done":10}]})");
}

TEST(SetupRemoval, AppFilesListLinksAndLeaveOurOwnOut) {
  Machine m;
  const std::string d = m.root() + "/app";
  // These three belong to the setup and the uninstaller and are dealt with apart from the app's
  // files, so they must not appear in the list.
  testing::spill(d + "/setup", "x");
  testing::spill(d + "/setup.json", "x");
  testing::spill(d + "/uninstall", "x");
  testing::spill(d + "/lib/one.so", "123");
  // If the link were followed, this file would show up as an extra line, and a removal would reach
  // outside the app's folder.
  testing::spill(m.root() + "/outside/big", "123456");
  fs::create_directory_symlink(m.root() + "/outside", d + "/linked");
  auto files = app_files(d, d + "/setup");
  std::vector<std::string> paths;
  for (auto& f : files) paths.push_back(f.path + ":" + std::to_string(f.size));
  // A folder is read in no fixed order, so the list is sorted before it is compared. The size
  // behind the link is asked for and not written down, as it depends on the file system.
  std::sort(paths.begin(), paths.end());
  // The link is listed with what it points at, and never walked into.
  EXPECT_EQ(paths, (std::vector<std::string>{"lib/one.so:3", "linked:" + std::to_string(probe_file(m.root() + "/outside")->size)}));
}

}  // namespace
}  // namespace quirel::setup
