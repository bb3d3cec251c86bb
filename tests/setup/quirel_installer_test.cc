// Quirel's own installer: what it carries, the entries it writes, installing
// and removing under a temporary root, and the packed setup the build makes.
#include <gtest/gtest.h>
#include <unistd.h>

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
  EXPECT_NE(entry.find("\nExec=\"/opt/My \\\\\"Apps\\\\\"/\\\\$x%%\\\\\\\\y/quirel\" %f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=/opt/My \"Apps\"/$x%\\\\y/quirel.svg\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=application/x-quirel-book;application/x-quirel-proof;\n"), std::string::npos);
  EXPECT_TRUE(entry_starts(entry, R"(/opt/My "Apps"/$x%\y)"));
  EXPECT_FALSE(entry_starts(entry, "/opt/My"));
  EXPECT_FALSE(folder_fits_entries("/opt/a\nb"));
  EXPECT_FALSE(folder_fits_entries("opt"));

  EXPECT_EQ(parse_list("quirel\n\nshare/q.svg\n"), (std::vector<std::string>{"quirel", "share/q.svg"}));
  for (const char* bad : {"quirel\n../x\n", "/etc/passwd\n", "a/./b\n"}) EXPECT_FALSE(parse_list(bad)) << bad;
}

// A small installer of the real bare program carrying stand-in files.
struct Installer {
  Machine m;
  std::string path = m.root() + "/quirel-setup";
  std::string folder = m.root() + "/Apps/My Quirel";
  Places places = places_for(m.scope());
  Installer() {
    const std::string src = m.root() + "/src";
    spill(src + "/quirel", "PROGRAM");
    ::chmod((src + "/quirel").c_str(), 0755);
    spill(src + "/quirel.svg", "<svg/>");
    spill(src + "/words.txt", "words");
    EXPECT_EQ(m.run(QUIREL_INSTALLER_PACK, {QUIREL_INSTALLER_BARE, path, "quirel=" + src + "/quirel",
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
  struct stat st{};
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

  for (const std::string& at : {std::string("/"), home, home + "/", other, q.folder + "/broken", std::string("relative")}) {
    EXPECT_EQ(q.uninstall(at), 2) << at;
  }
  EXPECT_EQ(slurp(home + "/book.quirel"), "my book");
  EXPECT_EQ(slurp(other + "/quirel"), "not listed");
  EXPECT_EQ(slurp(q.folder + "/quirel"), "PROGRAM");
  EXPECT_EQ(q.m.run(q.path, {"/S", "/D=" + home}), 2);
  EXPECT_EQ(q.value("InstallLocation"), q.folder);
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
  EXPECT_EQ(slurp(q.folder + "/install.list"),
            "quirel\nquirel.svg\ndata/words.txt\nuninstall\nuninstall.exe\nold.dat\n");
  ASSERT_EQ(q.uninstall(q.folder), 0);
  EXPECT_FALSE(fs::exists(q.folder));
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
    json answer = c.call(2, "setup_install",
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
