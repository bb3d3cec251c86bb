// Quirel's own installer: what it carries, the entries it writes, installing
// and removing under a temporary root, and the packed setup the build makes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "child.h"
#include "contents.h"
#include "desktop_files.h"
#include "quirel_install.h"
#include "support.h"

namespace quirel::installer {
namespace {

namespace fs = std::filesystem;

using nlohmann::json;
using setup::testing::Machine;
using setup::testing::slurp;
using setup::testing::spill;

TEST(QuirelInstaller, ContentsReadBackAndRefuseDamage) {
  std::vector<CarriedFile> files = {{"quirel", 0755, "PROGRAM"}, {"share/quirel.svg", 0644, "<svg/>"}};
  std::string packed = pack_contents("BARE", files);
  auto read = read_contents(packed);
  ASSERT_TRUE(std::holds_alternative<Contents>(read));
  auto& contents = std::get<Contents>(read);
  EXPECT_EQ(contents.bare, "BARE");
  ASSERT_EQ(contents.files.size(), 2u);
  EXPECT_EQ(contents.files[1].path, "share/quirel.svg");
  EXPECT_EQ(contents.files[0].mode, 0755u);
  EXPECT_EQ(contents.files[0].bytes, "PROGRAM");
  EXPECT_TRUE(std::holds_alternative<NothingCarried>(read_contents("BARE")));

  // A flipped byte in each blob, and files that would land outside the folder.
  for (std::size_t at : {std::size_t(1), std::size_t(6), std::size_t(12)}) {
    std::string damaged = packed;
    damaged[at] ^= 1;
    EXPECT_TRUE(std::holds_alternative<ContentsBroken>(read_contents(damaged))) << at;
  }
  for (const char* path : {"../quirel", "/etc/quirel", "a//b", ""}) {
    EXPECT_TRUE(std::holds_alternative<ContentsBroken>(read_contents(pack_contents("BARE", {{path, 0644, "x"}}))))
        << path;
  }
}

TEST(QuirelInstaller, EntriesQuoteTheFolderAndListsHoldOnlyPlainPaths) {
  std::string entry = desktop_entry(R"(/opt/My "Apps"/$x%\y)");
  EXPECT_NE(entry.find("\nExec=\"/opt/My \\\\\"Apps\\\\\"/\\\\$x%%\\\\\\\\y/quirel\" %f\n"), std::string::npos)
      << entry;
  EXPECT_NE(entry.find("\nIcon=/opt/My \"Apps\"/$x%\\\\y/quirel.svg\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=application/x-quirel-book;application/x-quirel-proof;\n"), std::string::npos);
  EXPECT_TRUE(entry_starts(entry, R"(/opt/My "Apps"/$x%\y)"));
  EXPECT_FALSE(entry_starts(entry, "/opt/My"));

  EXPECT_EQ(parse_list("quirel\n\nshare/q.svg\n"), (std::vector<std::string>{"quirel", "share/q.svg"}));
  for (const char* bad : {"quirel\n../x\n", "/etc/passwd\n", "a/./b\n"}) EXPECT_FALSE(parse_list(bad)) << bad;
}

// A small installer of the real bare program carrying stand-in files.
struct Installer {
  Machine m;
  std::string path = m.root() + "/quirel-setup";
  std::string folder = m.root() + "/Apps/My Quirel";
  Places places = places_for(m.scope());
  explicit Installer(const std::string& program = "PROGRAM") {
    const std::string src = m.root() + "/src";
    spill(src + "/quirel", program);
    ::chmod((src + "/quirel").c_str(), 0755);
    spill(src + "/quirel.svg", "<svg/>");
    spill(src + "/words.txt", "words");
    EXPECT_EQ(
        m.run(QUIREL_INSTALLER_PACK, {QUIREL_INSTALLER_BARE, path, "quirel=" + src + "/quirel",
                                      "quirel.svg=" + src + "/quirel.svg", "data/words.txt=" + src + "/words.txt"}),
        0);
    fs::remove_all(src);
  }
  int install(std::vector<std::string> args) {
    args.push_back("/D=" + folder);
    return m.run(path, args);
  }
  int uninstall(const std::string& at) { return m.run(folder + "/uninstall", {"/S", "_?=" + at}); }
  std::optional<std::string> value(const std::string& name) const {
    return platform::entry_value(m.entries(), "Quirel", name);
  }
};

mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(QuirelInstaller, InstallsListsAndRemovesExactlyItsOwn) {
  Installer q;
  auto before = q.m.tree();
  ASSERT_EQ(q.install({"/S"}), 0);
  EXPECT_EQ(slurp(q.folder + "/quirel"), "PROGRAM");
  EXPECT_EQ(mode_of(q.folder + "/quirel"), 0755u);
  EXPECT_EQ(mode_of(q.folder + "/quirel.svg"), 0644u);
  EXPECT_EQ(slurp(q.folder + "/data/words.txt"), "words");
  EXPECT_EQ(slurp(q.folder + "/uninstall"), slurp(QUIREL_INSTALLER_BARE));
  EXPECT_EQ(slurp(q.folder + "/install.list"), "quirel\nquirel.svg\ndata/words.txt\nuninstall\n");
  EXPECT_EQ(q.value("DisplayName"), "Quirel");
  EXPECT_EQ(q.value("DisplayVersion"), QUIREL_VERSION);
  EXPECT_EQ(q.value("InstallLocation"), q.folder);
  EXPECT_EQ(slurp(q.places.menu_entry), desktop_entry(q.folder));
  EXPECT_EQ(slurp(q.places.mime_package), mime_package());
  if (fs::exists("/usr/bin/update-mime-database")) {
    EXPECT_TRUE(fs::exists(q.places.mime_root + "/application/x-quirel-book.xml"));
  }

  // A file of the person's own stays, and so does the folder holding it.
  spill(q.folder + "/notes.txt", "mine");
  ASSERT_EQ(q.uninstall(q.folder), 0);
  EXPECT_EQ(slurp(q.folder + "/notes.txt"), "mine");
  EXPECT_FALSE(fs::exists(q.folder + "/data"));
  fs::remove(q.folder + "/notes.txt");
  fs::remove(q.folder);
  EXPECT_FALSE(q.value("DisplayName"));
  EXPECT_FALSE(fs::exists(q.places.menu_entry));
  EXPECT_FALSE(fs::exists(q.places.mime_package));
  EXPECT_FALSE(fs::exists(q.places.mime_root + "/application/x-quirel-book.xml"));
  EXPECT_FALSE(fs::exists(q.m.entries()));
  EXPECT_FALSE(fs::exists(fs::path(q.m.entries()).parent_path()));

  // What is left is only the machine's own type caches.
  std::vector<std::string> left;
  for (const auto& f : q.m.tree()) {
    if (std::find(before.begin(), before.end(), f) == before.end() && f.find("/mime/") == std::string::npos) {
      left.push_back(f);
    }
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST(QuirelInstaller, RemovalNeverFollowsALink) {
  Installer q;
  ASSERT_EQ(q.install({"/S"}), 0);
  const std::string outside = q.m.root() + "/outside";
  spill(outside + "/words.txt", "keep");
  spill(outside + "/quirel", "keep");
  // The listed folder and a listed file made into links to what is not ours.
  fs::remove_all(q.folder + "/data");
  fs::create_directory_symlink(outside, q.folder + "/data");
  fs::remove(q.folder + "/quirel");
  fs::create_symlink(outside + "/quirel", q.folder + "/quirel");
  ASSERT_EQ(q.uninstall(q.folder), 0);
  EXPECT_EQ(slurp(outside + "/words.txt"), "keep");
  EXPECT_EQ(slurp(outside + "/quirel"), "keep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(q.folder + "/quirel")));
  EXPECT_TRUE(fs::is_symlink(q.folder + "/data"));  // not listed itself: a folder is never deleted through
}

TEST(QuirelInstaller, RefusesFoldersThatAreNotItsOwn) {
  Installer q;
  ASSERT_EQ(q.install({"/S"}), 0);
  const std::string home = q.m.root() + "/home/writer";
  spill(home + "/install.list", "book.quirel\n");
  spill(home + "/book.quirel", "my book");
  ::setenv("HOME", home.c_str(), 1);
  const std::string other = q.m.root() + "/other";
  spill(other + "/quirel", "not listed");
  spill(q.folder + "/broken/install.list", "../quirel\n");

  for (const std::string& at :
       {std::string("/"), home, home + "/", other, q.folder + "/broken", std::string("relative")}) {
    EXPECT_EQ(q.uninstall(at), 2) << at;
  }
  EXPECT_EQ(slurp(home + "/book.quirel"), "my book");
  EXPECT_EQ(slurp(other + "/quirel"), "not listed");
  EXPECT_EQ(slurp(q.folder + "/quirel"), "PROGRAM");
  EXPECT_EQ(q.m.run(q.path, {"/S", "/D=" + home}), 2);
  // Folders whose programs the desktop's entries could not start.
  for (const std::string& at : {q.m.root() + "/Apps 100%", q.m.root() + "/Apps\nold", std::string("Apps")}) {
    EXPECT_EQ(q.m.run(q.path, {"/S", "/D=" + at}), 2) << at;
    EXPECT_FALSE(fs::exists(at)) << at;
  }
  EXPECT_EQ(q.value("InstallLocation"), q.folder);
}

// For every user, a folder another user made first is not Quirel's to fill.
TEST(QuirelInstaller, ForEveryoneRefusesAFolderOthersCanChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to install for every user";
  Installer q;
  fs::create_directories(q.folder);
  ::chown(q.folder.c_str(), 65534, 65534);
  ::chmod(q.folder.c_str(), 0777);
  EXPECT_EQ(q.install({"/S"}), 2);
  EXPECT_TRUE(fs::is_empty(q.folder));
  EXPECT_FALSE(q.value("DisplayName"));
}

TEST(QuirelInstaller, UpdateKeepsTheEntriesAsArrangedAndTheOldList) {
  Installer q;
  ASSERT_EQ(q.install({"/S"}), 0);
  fs::remove(q.places.menu_entry);
  // As an older install left it: its uninstaller under the ".exe" name.
  fs::rename(q.folder + "/uninstall", q.folder + "/uninstall.exe");
  spill(q.folder + "/install.list", "quirel\nquirel.svg\ndata/words.txt\nuninstall.exe\nold.dat\ngone.dat\n");
  spill(q.folder + "/old.dat", "from before");
  ASSERT_EQ(q.install({"/S", "/UPDATE"}), 0);
  // Taken out of the menu, the entry comes back hidden: it still opens the
  // file types, and stays hidden through the next update.
  EXPECT_EQ(slurp(q.places.menu_entry), desktop_entry(q.folder, false));
  ASSERT_EQ(q.install({"/S", "/UPDATE"}), 0);
  EXPECT_EQ(slurp(q.places.menu_entry), desktop_entry(q.folder, false));
  // One uninstaller stands after the repair: the new one took the old one's place.
  EXPECT_EQ(slurp(q.folder + "/install.list"), "quirel\nquirel.svg\ndata/words.txt\nuninstall\nold.dat\n");
  EXPECT_FALSE(fs::exists(q.folder + "/uninstall.exe"));
  EXPECT_TRUE(fs::exists(q.folder + "/uninstall"));
  ASSERT_EQ(q.uninstall(q.folder), 0);
  EXPECT_FALSE(fs::exists(q.folder));
}

// Runs a program as an ordinary person under `umask`: uid and gid 65534,
// which need no account, with the machine's root handed to them. Root
// installs for every user, so a per-user install needs someone else.
void hand_to_person(Machine& m) {
  fs::path root = m.root();
  ::chown(root.c_str(), 65534, 65534);
  for (auto& e : fs::recursive_directory_iterator(root)) ::lchown(e.path().c_str(), 65534, 65534);
}

int run_as_person(Machine& m, mode_t umask, const std::string& program, std::vector<std::string> args) {
  hand_to_person(m);
  char mask[8];
  std::snprintf(mask, sizeof mask, "%03o", static_cast<unsigned>(umask));
  std::vector<std::string> all = {"--reuid=65534",
                                  "--regid=65534",
                                  "--clear-groups",
                                  "/bin/sh",
                                  "-c",
                                  std::string("umask ") + mask + "; exec \"$0\" \"$@\"",
                                  program};
  all.insert(all.end(), args.begin(), args.end());
  return m.run("/usr/bin/setpriv", all);
}

// Asks the desktop's own tool to open a file, as a double-click in the file
// manager does, with only the given data folders for the desktop to search.
int gio_open(Machine& m, const std::string& file, const std::string& user_share, const std::string& shared) {
  ::setenv("XDG_DATA_HOME", user_share.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", shared.c_str(), 1);
  int code = m.run("/usr/bin/gio", {"open", file});
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_DATA_DIRS");
  return code;
}

TEST(QuirelInstaller, ABookOpensWithTheInstalledQuirelUntilItIsRemoved) {
  if (!fs::exists("/usr/bin/gio") || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs gio and setpriv";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to install for every user and as another person";
  // The installed Quirel notes each file it is started with.
  const std::string noting = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$QUIREL_OPENED\"\n";
  for (bool everyone : {true, false}) {
    Installer q(noting);
    const std::string opened = q.m.root() + "/opened";
    ::setenv("QUIREL_OPENED", opened.c_str(), 1);
    const Places places = places_for(everyone ? platform::Scope::AllUsers : platform::Scope::ThisUser);
    const std::string share = fs::path(places.mime_root).parent_path();
    const std::string nothing = q.m.root() + "/nothing";
    fs::create_directories(nothing);
    const std::string user_share = everyone ? nothing : share, shared = everyone ? share : nothing;
    auto install = [&] {
      return everyone ? q.install({"/S"}) : run_as_person(q.m, 022, q.path, {"/S", "/D=" + q.folder});
    };
    ASSERT_EQ(install(), 0) << everyone;
    const std::string book = q.m.root() + "/novel.quirel", copy = q.m.root() + "/Lamp-Ada.proof";
    spill(book, std::string("SQLite format 3\0", 16));
    spill(copy, std::string("SQLite format 3\0", 16));
    for (const auto& file : {book, copy}) EXPECT_EQ(gio_open(q.m, file, user_share, shared), 0) << file;
    EXPECT_TRUE(setup::testing::eventually([&] {
      std::string got = slurp(opened);
      return got == book + "\n" + copy + "\n" || got == copy + "\n" + book + "\n";
    })) << slurp(opened);

    // Removed, the types name no program any more.
    auto uninstall = [&] {
      return everyone ? q.uninstall(q.folder)
                      : run_as_person(q.m, 022, q.folder + "/uninstall", {"/S", "_?=" + q.folder});
    };
    ASSERT_EQ(uninstall(), 0) << everyone;
    EXPECT_NE(gio_open(q.m, book, user_share, shared), 0) << everyone;
    EXPECT_EQ(slurp(share + "/applications/mimeinfo.cache").find("Quirel"), std::string::npos);
    ::unsetenv("QUIREL_OPENED");
  }
}

TEST(QuirelInstaller, APersonsInstallFollowsTheirUmask) {
  if (!fs::exists("/usr/bin/setpriv") || ::geteuid() != 0) GTEST_SKIP() << "needs root and setpriv";
  for (mode_t umask : {mode_t(077), mode_t(022), mode_t(002)}) {
    Installer q;
    ASSERT_EQ(run_as_person(q.m, umask, q.path, {"/S", "/D=" + q.folder}), 0) << umask;
    const Places places = places_for(platform::Scope::ThisUser);
    const mode_t file = (0644 & ~umask) | 0600, program = (0755 & ~umask) | 0700;
    const std::pair<std::string, mode_t> expected[] = {
        {q.folder + "/install.list", file},
        {q.folder + "/quirel.svg", file},
        {q.folder + "/data/words.txt", file},
        {q.folder + "/quirel", program},
        {q.folder + "/uninstall", program},
        {places.menu_entry, file},
        {places.mime_package, file},
        {platform::menu_folder(platform::Scope::ThisUser) + "/mimeinfo.cache", file},
        {platform::entries_folder(platform::Scope::ThisUser) + "/Quirel.json", file},
    };
    for (const auto& [path, mode] : expected) EXPECT_EQ(mode_of(path), mode) << path << " under umask " << umask;
  }
}

// A packed setup carrying Quirel's real installer with stand-in files, its
// program under a name of this test's own (whether it runs is asked of the
// whole machine). It installs through the setup's window, into the default
// folder, and is removed by the remover it leaves.
struct PackedQuirel {
  Machine m;
  const std::string exe = setup::testing::own_name("quirel");
  const std::string setup = m.root() + "/pkg/quirel-setup";

  PackedQuirel() {
    const std::string pkg = m.root() + "/pkg";
    spill(pkg + "/" + exe, "PROGRAM");
    ::chmod((pkg + "/" + exe).c_str(), 0755);
    spill(pkg + "/quirel.svg", "<svg/>");
    EXPECT_EQ(m.run(QUIREL_INSTALLER_PACK, {QUIREL_INSTALLER_BARE, pkg + "/installer", exe + "=" + pkg + "/" + exe,
                                            "quirel.svg=" + pkg + "/quirel.svg"}),
              0);
    json app = {{"id", "quirel"},
                {"name", "Quirel"},
                {"product", "Quirel"},
                {"exe", exe},
                {"version", QUIREL_VERSION},
                {"icon", "data:image/png;base64,AA=="},
                {"about", "Write the book."},
                {"keeps", "Your books stay."},
                {"files", {{{"path", exe}, {"size", 7}}, {{"path", "quirel.svg"}, {"size", 6}}}},
                {"installer", "installer"}};
    spill(pkg + "/package.json", json{{"package", {{"id", "quirel"}, {"name", "Quirel"}}}, {"apps", {app}}}.dump());
    EXPECT_EQ(m.run(QUIREL_SETUP_PACK, {QUIREL_SETUP, pkg + "/package.json", setup}), 0);
  }

  // The install's answer; `as` starts the setup as someone else.
  json install(std::vector<std::string> as = {}) {
    as.push_back(setup);
    setup::testing::Child c(as.front(), std::vector<std::string>(as.begin() + 1, as.end()));
    json answer = c.call(1, "setup_install", {{"apps", {"quirel"}}, {"desktop", true}, {"startMenu", true}});
    EXPECT_EQ(c.finish(), 0);
    return answer;
  }
  std::string folder(platform::Scope scope) const { return platform::apps_root(scope) + "/Quirel"; }

  // What the removal left on the machine: every file not there before the
  // install, but the machine's own type caches, and the app folder.
  std::vector<std::string> left(const std::vector<std::string>& before, const std::string& folder) const {
    std::vector<std::string> out;
    for (const auto& f : m.tree()) {
      const bool cache = f.find("/mime/") != std::string::npos && f.find("quirel") == std::string::npos;
      if (std::find(before.begin(), before.end(), f) == before.end() && !cache) out.push_back(f);
    }
    if (fs::exists(fs::symlink_status(folder))) out.push_back(folder);
    return out;
  }
};

// Root installing and removing from a shell whose umask is 000: nothing the
// setup, the installer or the tools they run make, rebuilt type database
// included, may be changed by another user, and every user can read it.
TEST(QuirelInstaller, AnInstallForEveryoneLeavesNothingOthersCanChangeWhateverTheUmask) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to install for every user";
  PackedQuirel q;
  std::set<std::string> before;
  for (auto& e : fs::recursive_directory_iterator(q.m.root())) before.insert(e.path());
  auto modes = [&](const std::string& when) {
    std::vector<std::string> wrong;
    for (auto& e : fs::recursive_directory_iterator(q.m.root())) {
      struct stat st {};
      if (before.count(e.path()) || ::lstat(e.path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
      if ((st.st_mode & S_IWOTH) || (st.st_mode & S_IROTH) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        wrong.push_back(when + ": " + e.path().string() + " " + mode);
      }
    }
    return wrong;
  };
  const std::string folder = q.folder(platform::Scope::AllUsers);
  const mode_t old = ::umask(0);
  json answer = q.install();
  ::umask(old);
  ASSERT_TRUE(answer.contains("ok")) << answer;
  EXPECT_EQ(modes("after the install"), std::vector<std::string>{});
  ::umask(0);
  int removed = q.m.run(folder + "/setup", {"--remove", "--quiet"});
  ::umask(old);
  EXPECT_EQ(removed, 0);
  EXPECT_TRUE(setup::testing::eventually([&] { return !fs::exists(folder); }));
  EXPECT_EQ(modes("after the removal"), std::vector<std::string>{});
}

// A logout or a closed terminal kills the removal's whole process group:
// the remover, the uninstaller and the tools they run. Killed right after
// each of its deletes in turn and run again, the removal finishes
// everything, the file types, the app folder and the setup's own records
// folder included, and says done only then: for everyone, and for one person.
TEST(QuirelInstaller, ARemovalKilledAtAnyDeleteFinishesWhenRunAgain) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
  for (bool everyone : {true, false}) {
    SCOPED_TRACE(everyone ? "for everyone" : "for one person");
    PackedQuirel q;
    const auto scope = everyone ? platform::Scope::AllUsers : platform::Scope::ThisUser;
    const std::string folder = q.folder(scope);
    const Places places = places_for(scope);
    const std::string records = fs::path(platform::entries_folder(scope)).parent_path();
    const std::string count = q.m.root() + "/deletes";
    const auto before = q.m.tree();
    std::vector<std::string> as;
    if (!everyone) {
      hand_to_person(q.m);
      as = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    // The remover as the person it removes for; in a session of its own when
    // asked, so that the group killed is the removal's.
    auto remove = [&](bool session) {
      std::vector<std::string> all = as;
      all.insert(all.end(), {folder + "/setup", "--remove", "--quiet"});
      auto started =
          platform::start_program(all.front(), std::vector<std::string>(all.begin() + 1, all.end()), session);
      return started.error ? -1 : platform::wait_program(started.pid).code;
    };
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_before = asan ? asan : "";
    int at = 1;
    for (;; ++at) {
      SCOPED_TRACE("killed after delete " + std::to_string(at));
      ASSERT_TRUE(q.install(as).contains("ok"));
      ::setenv("LD_PRELOAD", QUIREL_KILL_AT_DELETE_LIB, 1);
      ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
      ::setenv("QUIREL_KILL_COUNT", count.c_str(), 1);
      ::setenv("QUIREL_KILL_AT", std::to_string(at).c_str(), 1);
      int code = remove(true);
      for (const char* name : {"LD_PRELOAD", "QUIREL_KILL_COUNT", "QUIREL_KILL_AT"}) ::unsetenv(name);
      if (asan) {
        ::setenv("ASAN_OPTIONS", asan_before.c_str(), 1);
      } else {
        ::unsetenv("ASAN_OPTIONS");
      }
      fs::remove(count);
      const bool killed = code == 128 + SIGKILL;
      if (killed) {
        EXPECT_EQ(remove(false), 0);
      } else {
        EXPECT_EQ(code, 0);  // fewer deletes than `at`: it ran to the end
      }
      EXPECT_TRUE(setup::testing::eventually([&] { return !fs::exists(folder); }));
      EXPECT_EQ(q.left(before, folder), std::vector<std::string>{});
      EXPECT_FALSE(fs::exists(places.mime_package));
      EXPECT_FALSE(fs::exists(places.mime_root + "/application/x-quirel-book.xml"));
      // The files above are only files: a records folder left empty would
      // be left for good.
      EXPECT_FALSE(fs::exists(records));
      if (!killed || ::testing::Test::HasFailure()) break;
    }
    // The uninstaller's files, entries, types and list, and the remover's own.
    EXPECT_GE(at, 8);
  }
}

// Installed through a linked folder, the apps' root a link of root's for
// everyone, or a person's home reached through a link (as when /home links
// to another disk), Quirel's remover knows itself by its file and removes
// everything.
TEST(QuirelInstaller, InstalledThroughALinkedFolderIsRemovedWhole) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
  for (bool everyone : {true, false}) {
    SCOPED_TRACE(everyone ? "for everyone, through a link of root's" : "a person whose home is a link");
    PackedQuirel q;
    const std::string linked = platform::placed(everyone ? "/opt" : "/home/writer");
    const std::string disk = q.m.root() + "/disk/" + fs::path(linked).filename().string();
    fs::create_directories(disk);
    fs::create_directories(fs::path(linked).parent_path());
    fs::create_symlink(disk, linked);
    std::vector<std::string> as;
    if (!everyone) {
      hand_to_person(q.m);
      as = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    const auto before = q.m.tree();
    const std::string folder = q.folder(everyone ? platform::Scope::AllUsers : platform::Scope::ThisUser);
    json answer = q.install(as);
    ASSERT_TRUE(answer.contains("ok")) << answer;
    ASSERT_TRUE(fs::exists(folder + "/setup"));
    as.insert(as.end(), {folder + "/setup", "--remove", "--quiet"});
    EXPECT_EQ(q.m.run(as.front(), std::vector<std::string>(as.begin() + 1, as.end())), 0);
    EXPECT_TRUE(setup::testing::eventually([&] { return !fs::exists(folder); }));
    EXPECT_EQ(q.left(before, folder), std::vector<std::string>{});
  }
}

#ifdef QUIREL_SETUP_PACKED
// The setup the build packs installs the real program and removes it whole.
TEST(QuirelSetupPacked, InstallsQuirelAndRemovesItQuietly) {
  // Setup refuses while Quirel is open, and other suites on this machine
  // may run it for a while.
  setup::testing::eventually([] { return !platform::program_running("quirel"); });
  if (platform::program_running("quirel")) GTEST_SKIP() << "a program named quirel stays open on this machine";
  Machine m;
  auto before = m.tree();
  const std::string folder = m.root() + "/Apps/Quirel";
  json look;
  {
    setup::testing::Child c(QUIREL_SETUP_PACKED, {});
    look = c.call(1, "setup_look")["ok"];
    json answer =
        c.call(2, "setup_install",
               {{"apps", {"quirel"}}, {"desktop", true}, {"startMenu", true}, {"folder", m.root() + "/Apps"}});
    EXPECT_TRUE(answer.contains("ok") && answer["ok"].is_null()) << answer;
    EXPECT_EQ(c.finish(), 0);
    // The working and done screens list the packed files by these names.
    std::set<std::string> listed;
    for (const auto& e : c.events()) {
      for (const auto& f : e["files"]) listed.insert(f["path"].get<std::string>());
    }
    EXPECT_EQ(listed, (std::set<std::string>{"quirel", "quirel.svg", "uninstall"}));
  }
  ASSERT_EQ(look["apps"].size(), 1u);
  EXPECT_EQ(look["package"]["name"], "Quirel");
  EXPECT_EQ(look["apps"][0]["version"], QUIREL_VERSION);
  EXPECT_EQ(look["apps"][0]["icon"].get<std::string>().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
  EXPECT_EQ(look["apps"][0]["status"], "new");

  Places places = places_for(m.scope());
  EXPECT_EQ(mode_of(folder + "/quirel"), 0755u);
  EXPECT_GT(fs::file_size(folder + "/quirel"), 1000000u);
  EXPECT_TRUE(fs::exists(folder + "/setup"));
  EXPECT_TRUE(fs::exists(folder + "/setup.json"));
  EXPECT_EQ(slurp(places.menu_entry), desktop_entry(folder));
  EXPECT_EQ(platform::entry_value(m.entries(), "Quirel", "QuietUninstallString"),
            "\"" + folder + "/setup\" --remove --quiet");

  EXPECT_EQ(m.run(folder + "/setup", {"--remove", "--quiet"}), 0);
  EXPECT_TRUE(setup::testing::eventually([&] { return !fs::exists(folder); }));
  EXPECT_FALSE(fs::exists(m.entries() + "/Quirel.json"));
  std::vector<std::string> left;
  for (const auto& f : m.tree()) {
    if (std::find(before.begin(), before.end(), f) == before.end() && f.find("/mime/") == std::string::npos) {
      left.push_back(f);
    }
  }
  EXPECT_TRUE(left.empty()) << left.front();
}
#endif

}  // namespace
}  // namespace quirel::installer
