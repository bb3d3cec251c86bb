// Packed setups: the packed contents read at start, and installing through
// the headless window with the stand-in installers under a temporary root.
#include <gtest/gtest.h>

#include "child.h"
#include "local_record.h"
#include "payload.h"
#include "support.h"

namespace quirel::setup {
namespace {

namespace fs = std::filesystem;

using nlohmann::json;
using testing::Child;
using testing::Machine;

json demo_app(const std::string& id = "demo", const std::string& product = "Demo", const std::string& version = "1.2") {
  return {{"id", id},
          {"name", product},
          {"product", product},
          {"exe", testing::own_name(id)},
          {"version", version},
          {"icon", "data:image/png;base64,AA=="},
          {"about", "Write the book."},
          {"keeps", "Your books stay."},
          {"files", {{{"path", id}, {"size", 100}}, {{"path", "data/words.txt"}, {"size", 50}}}},
          {"installer", "installer"}};
}

// What the stand-in installer of an app does.
json installs(const json& app, json extra = json::object()) {
  json plan = {{"product", app["product"]}, {"version", app["version"]}, {"files", app["files"]}};
  plan.update(extra);
  return plan;
}

// Packs a setup of `apps` with the stand-in installer; answers its path.
std::string pack(Machine& m, const json& apps, const std::string& name = "Demo Pack") {
  const std::string dir = m.root() + "/pkg";
  testing::copy_program(QUIREL_SETUP_FAKE, dir + "/installer");
  testing::spill(dir + "/package.json", json{{"package", {{"id", "demo-pack"}, {"name", name}}}, {"apps", apps}}.dump());
  const std::string out = dir + "/setup";
  // A failed packing is recorded but does not stop the caller, which still gets the path.
  EXPECT_EQ(m.run(QUIREL_SETUP_PACK, {QUIREL_SETUP, dir + "/package.json", out}), 0);
  return out;
}

// A null folder means that none was chosen: the setup then goes to the listed folder, or to its
// usual place for apps.
json args_of(const json& apps, bool desktop, bool start_menu, json folder = nullptr) {
  return {{"apps", apps}, {"desktop", desktop}, {"startMenu", start_menu}, {"folder", folder}};
}

// An empty app id marks a trouble that belongs to the whole job and not to one app.
json failed(const std::string& app, const std::string& said) { return {{"kind", "failed"}, {"app", app}, {"said", said}}; }

// --- the packed contents ---------------------------------------------------

std::string le64(std::uint64_t v) {
  // Puts the lowest byte first, whatever the machine's own order: 0x0102 becomes 02 01 and six
  // zero bytes.
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// A pack assembled by hand, so a test can damage any part of it.
struct Assembled {
  // The bytes are laid out as program, installer, manifest, an eight-byte marker, then the
  // manifest's offset and length as two little-endian numbers. The trailer after the manifest is
  // therefore 24 bytes long.
  std::string bare = "BARE PROGRAM";
  std::string installer = "INSTALLER";
  json manifest;
  Assembled() {
    json app = demo_app();
    // The program is 12 bytes and the installer 9, so the installer lies at 12 to 20 and the
    // manifest starts at 21. The hashes are taken here, once: bytes changed later no longer match
    // them.
    app["installer"] = {{"offset", bare.size()}, {"length", installer.size()}, {"sha256", sha256_hex(installer)}};
    manifest = {{"package", {{"id", "p"}, {"name", "P"}}},
                {"apps", {app}},
                {"remover", {{"length", bare.size()}, {"sha256", sha256_hex(bare)}}}};
  }
  // An empty text means the manifest as it stands now, so changes made to `manifest` before the
  // call are packed. A text given here replaces it whole, which is how something other than JSON
  // gets in.
  std::string bytes(std::string manifest_text = "") const {
    if (manifest_text.empty()) manifest_text = manifest.dump();
    std::string out = bare + installer;
    // Taken before the manifest is added, so it is the manifest's offset: 12 + 9 = 21.
    std::uint64_t at = out.size();
    return out + manifest_text + "QRLPACK1" + le64(at) + le64(manifest_text.size());
  }
};

// Tells three answers apart: a pack that reads back, a program with nothing packed, and a pack
// that is broken.
TEST(SetupPack, ReadsWhatWasPackedAndRefusesDamage) {
  Assembled a;
  auto good = read_pack(a.bytes());
  ASSERT_TRUE(std::holds_alternative<Pack>(good)) << std::get<PackBroken>(good).said;
  const Pack& p = std::get<Pack>(good);
  EXPECT_EQ(p.remover, a.bare);
  ASSERT_EQ(p.apps.size(), 1u);
  EXPECT_EQ(p.apps[0].installer, a.installer);
  EXPECT_EQ(p.apps[0].files[1].path, "data/words.txt");
  // Bytes without the marker are a plain program and not damage, so the answer must not be
  // PackBroken.
  EXPECT_TRUE(std::holds_alternative<NothingPacked>(read_pack("just a program")));

  // Starts from a fresh pack for each change, so one case never carries the damage of another.
  auto damaged = [](std::function<void(Assembled&)> change) {
    Assembled x;
    change(x);
    return x.bytes();
  };
  std::string flipped_bare = a.bytes();
  // Byte 0 belongs to the bare program, which the remover's hash covers.
  flipped_bare[0] ^= 1;
  std::string flipped_installer = a.bytes();
  // Index 12 is the first byte of the installer, covered by the installer's own hash.
  flipped_installer[a.bare.size()] ^= 1;
  std::string outside = a.bytes();
  // The last 16 bytes are the offset and the length, so this is the offset's lowest byte: 21
  // becomes 127. With the length unchanged, the manifest would end 106 bytes beyond the marker's
  // start, where only 24 bytes are left.
  outside[outside.size() - 16] = '\x7f';  // the manifest's offset points past the file
  // The list covers altered bytes, a repeated id, names and paths that leave their folder, wrong
  // types, missing parts and sums that overflow. In the last case the two files alone still fit,
  // at UINT64_MAX - 60 + 50 = UINT64_MAX - 10; only adding the 12-byte remover carries the sum
  // past the limit.
  const std::string cases[] = {
      flipped_bare,
      flipped_installer,
      outside,
      a.bytes("not json"),
      damaged([](Assembled& x) { x.manifest["apps"].push_back(x.manifest["apps"][0]); }),
      damaged([](Assembled& x) { x.manifest["apps"][0]["product"] = "a/b"; }),
      damaged([](Assembled& x) { x.manifest["apps"][0]["exe"] = ".."; }),
      damaged([](Assembled& x) { x.manifest["apps"][0]["id"] = "Demo"; }),
      damaged([](Assembled& x) { x.manifest["apps"][0]["files"][0]["path"] = "../x"; }),
      damaged([](Assembled& x) { x.manifest["apps"][0]["files"][0]["path"] = "/etc/x"; }),
      damaged([](Assembled& x) { x.manifest["apps"][0]["files"][0]["size"] = -1; }),
      damaged([](Assembled& x) { x.manifest["apps"][0]["version"] = 2; }),
      damaged([](Assembled& x) { x.manifest["apps"][0]["installer"]["length"] = 1000; }),
      damaged([](Assembled& x) { x.manifest["apps"] = json::array(); }),
      damaged([](Assembled& x) { x.manifest.erase("remover"); }),
      // Sizes whose sum wraps: the room needed and the bar would read small.
      damaged([](Assembled& x) { x.manifest["apps"][0]["files"][0]["size"] = UINT64_MAX; }),
      damaged([](Assembled& x) { x.manifest["apps"][0]["files"][0]["size"] = UINT64_MAX - 60; }),
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto read = read_pack(cases[i]);
    ASSERT_TRUE(std::holds_alternative<PackBroken>(read)) << "case " << i;
    // The sentence is shown to the user, so a broken pack must come with one.
    EXPECT_FALSE(std::get<PackBroken>(read).said.empty());
  }
  // Here the second file is the huge one: 100 + UINT64_MAX would wrap to 99. The sum has to be
  // checked as it grows, not just its first number.
  auto wrapped = read_pack(damaged([](Assembled& x) { x.manifest["apps"][0]["files"][1]["size"] = UINT64_MAX; }));
  ASSERT_TRUE(std::holds_alternative<PackBroken>(wrapped));
  EXPECT_EQ(std::get<PackBroken>(wrapped).said, "The sizes of Demo's files are damaged.");
}

// The program handed to the packer must be a bare one. Given a setup that is already packed, it
// exits with 1 and writes no output file.
TEST(SetupPack, PackerRefusesAPackedProgram) {
  Machine m;
  std::string packed = pack(m, json::array({demo_app()}));
  EXPECT_EQ(m.run(QUIREL_SETUP_PACK, {packed, m.root() + "/pkg/package.json", m.root() + "/again"}), 1);
  EXPECT_FALSE(fs::exists(m.root() + "/again"));
  struct stat st{};
  ASSERT_EQ(::stat(packed.c_str(), &st), 0);
  // The packed file has to be executable at once, since the tests and the user start it directly.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// --- looking and installing ------------------------------------------------

TEST(SetupInstall, LookTellsWhatIsInstalled) {
  // Looks at one app that is listed and one that is not, then changes the listing under the
  // running setup.
  Machine m;
  std::string setup = pack(m, json::array({demo_app(), demo_app("other", "Other", "2.0")}));
  // 1.2.0 and the packed 1.2 count as the same version. With no InstallLocation, the folder told
  // is the usual one, named after the product.
  platform::entry_set(m.entries(), "Demo", "DisplayVersion", "1.2.0");  // no InstallLocation
  Child c(setup, {});
  json look = c.call(1, "setup_look")["ok"];
  EXPECT_EQ(look["mode"], "install");
  EXPECT_EQ(look["package"], json({{"id", "demo-pack"}, {"name", "Demo Pack"}}));
  EXPECT_EQ(look["folder"], m.apps());
  // Linux has no desktop shared by all users; root opens apps only for a
  // person it knows.
  const bool everyone = m.scope() == platform::Scope::AllUsers;
  EXPECT_EQ(look["desktop"], !everyone);
  EXPECT_EQ(look["opens"], !everyone);
  ASSERT_EQ(look["apps"].size(), 2u);
  const json& demo = look["apps"][0];
  // The raw line is compared because a parsed json object sorts its keys: only the text shows the
  // order in which the setup wrote them. Position 0 means that the line begins this way.
  EXPECT_EQ(c.raw()[0].find(R"({"id":1,"ok":{"mode":"install","package":{"id":"demo-pack","name":"Demo Pack"},)"
                            R"("apps":[{"id":"demo","name":"Demo","product":"Demo","version":"1.2","bytes":)"),
            0u);
  EXPECT_NE(c.raw()[0].find(R"(,"about":"Write the book.","installed":"1.2.0","status":"same","folder":)"),
            std::string::npos);
  EXPECT_EQ(demo["status"], "same");
  EXPECT_EQ(demo["installed"], "1.2.0");
  EXPECT_EQ(demo["folder"], m.apps() + "/Demo");
  // The two files take 100 + 50 bytes, and the remover left in the folder adds the size of the
  // bare setup program.
  EXPECT_EQ(demo["bytes"], 150 + fs::file_size(QUIREL_SETUP));
  EXPECT_EQ(look["apps"][1]["status"], "new");
  EXPECT_TRUE(look["apps"][1]["installed"].is_null());

  // Parts compare as numbers: against the packed 1.2, 1.1 is older, while 1.10 is newer because 10
  // is more than 2.
  for (auto [listed, status] : {std::pair{"1.1", "update"}, {"1.10", "newer"}}) {
    // The child keeps running, so these answers also show that the setup reads the entries again
    // at each look and keeps nothing from the first. The quotes around the location are taken off
    // in the answer.
    platform::entry_set(m.entries(), "Demo", "DisplayVersion", listed);
    platform::entry_set(m.entries(), "Demo", "InstallLocation", "\"/srv/Demo\"");
    json again = c.call(2, "setup_look")["ok"];
    EXPECT_EQ(again["apps"][0]["status"], status);
    EXPECT_EQ(again["apps"][0]["folder"], "/srv/Demo");
  }
  EXPECT_EQ(c.finish(), 0);
}

TEST(SetupInstall, InstallsTwoAppsAndLeavesTheirRemovers) {
  // Follows a whole install of two apps: the installers' arguments, what is left in the folders
  // and entries, the shortcuts, and the events sent on the way.
  Machine m;
  json demo = demo_app(), other = demo_app("other", "Other", "2.0");
  std::string setup = pack(m, json::array({demo, other}));
  m.plan({{"install", {{"demo", installs(demo)}, {"other", installs(other)}}}});
  // A desktop shortcut that was there before stays, even unticked.
  const std::string menu = platform::menu_folder(m.scope());
  testing::spill(menu + "/Other.desktop", "mine");
  Child c(setup, {});
  // Asks in reverse order, names demo twice and ends the folder with a slash. Each app must still
  // be installed once, in its own folder named after its product.
  json answer = c.call(1, "setup_install", args_of({"other", "demo", "demo"}, false, false, m.root() + "/Apps/"));
  // The key itself is checked first: reading "ok" from an answer without it would give null as
  // well.
  EXPECT_TRUE(answer.contains("ok") && answer["ok"].is_null()) << answer;
  EXPECT_EQ(c.finish(), 0);

  auto log = m.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["role"], "install demo");  // packed order, not the order asked
  EXPECT_EQ(log[0]["args"], json({"/S", "/D=" + m.root() + "/Apps/Demo"}));
  EXPECT_EQ(log[1]["args"], json({"/S", "/D=" + m.root() + "/Apps/Other"}));
  const std::string folder = m.root() + "/Apps/Demo";
  // The program left in the folder equals the bare setup, without the packed installers, so it is
  // much the same as the remover in the manifest.
  EXPECT_EQ(testing::slurp(folder + "/setup"), testing::slurp(QUIREL_SETUP));
  EXPECT_EQ(testing::slurp(folder + "/setup.json"),
            local_json({"demo", "Demo", "Demo", demo["exe"], "1.2", "data:image/png;base64,AA==", "Your books stay."}));
  EXPECT_EQ(platform::entry_value(m.entries(), "Demo", "UninstallString"), "\"" + folder + "/setup\" --remove");
  EXPECT_EQ(platform::entry_value(m.entries(), "Demo", "QuietUninstallString"),
            "\"" + folder + "/setup\" --remove --quiet");
  // The installer made this one during the run and nobody ticked it, so the setup took it away
  // again.
  EXPECT_FALSE(fs::exists(menu + "/Demo.desktop"));
  EXPECT_EQ(testing::slurp(menu + "/Other.desktop"), "[Desktop Entry]\n");  // rewritten by its installer, kept

  // Every event within its total, steps in order, one closing event.
  auto events = c.events();
  ASSERT_FALSE(events.empty());
  std::vector<std::string> steps;
  for (auto& e : events) {
    EXPECT_LE(e["done"].get<std::uint64_t>(), e["total"].get<std::uint64_t>());
    std::string s = e["app"].get<std::string>() + ":" + e["step"].get<std::string>();
    // Joins events of the same app and step that follow each other, so a step told many times
    // counts once.
    if (steps.empty() || steps.back() != s) steps.push_back(s);
  }
  std::vector<std::string> main_steps;
  // The "files" and "windows" steps are left out of the comparison, so it does not depend on
  // whether or when they were sent.
  for (auto& s : steps) {
    if (s.find(":files") == std::string::npos && s.find(":windows") == std::string::npos) main_steps.push_back(s);
  }
  // The last step has an empty app id: it closes the whole job, after each app has had its own
  // "done".
  EXPECT_EQ(main_steps, (std::vector<std::string>{"demo:unpack", "demo:finish", "demo:done", "other:unpack",
                                                  "other:finish", "other:done", ":done"}));
  // The bar must end full, however much was counted before.
  EXPECT_EQ(events.back()["done"], events.back()["total"]);
  EXPECT_TRUE(events.back()["files"].empty());
  // "unpack" already lists the app's files, none of them in place yet.
  EXPECT_EQ(events.front()["step"], "unpack");
  EXPECT_EQ(events.front()["files"], json::parse(R"([{"path":"demo","bytes":100,"done":0},)"
                                                 R"({"path":"data/words.txt","bytes":50,"done":0}])"));
  // Nothing of the setup's own work is left behind.
  EXPECT_FALSE(fs::exists(m.apps() + "/Quirel Setup Files"));
}

TEST(SetupInstall, UpdateGoesIntoTheListedFolderAndLeavesShortcuts) {
  // An update from 1.0 to 1.2 keeps what the user has: the folder, even one not named after the
  // product, and the shortcuts.
  Machine m;
  json demo = demo_app();
  std::string setup = pack(m, json::array({demo}));
  const std::string listed = m.root() + "/srv/Old Demo";
  platform::entry_set(m.entries(), "Demo", "DisplayVersion", "1.0");
  platform::entry_set(m.entries(), "Demo", "InstallLocation", "\"" + listed + "\"");
  // An older setup left its remover under the ".exe" name, and the entry names it.
  testing::spill(listed + "/setup.exe", "older remover");
  // The entry points at the old remover, so the test sees both changes: the command names the new
  // file, and the old file goes.
  platform::entry_set(m.entries(), "Demo", "UninstallString", "\"" + listed + "/setup.exe\" --remove");
  m.plan({{"install", {{"demo", installs(demo)}}}});
  Child c(setup, {});
  // No folder is given, so the listed one decides. The untouched name "Old Demo" shows that no
  // product folder is added below it.
  EXPECT_TRUE(c.call(1, "setup_install", args_of({"demo"}, false, false))["ok"].is_null());
  // /D= must stay the last argument, so /UPDATE goes before it.
  EXPECT_EQ(m.log()[0]["args"], json({"/S", "/UPDATE", "/D=" + listed}));
  // Nothing was ticked, yet the shortcut the installer wrote is still there, because an update
  // does not apply the ticks.
  EXPECT_TRUE(fs::exists(platform::menu_folder(m.scope()) + "/Demo.desktop"));
  EXPECT_TRUE(fs::exists(listed + "/setup.json"));
  EXPECT_EQ(testing::slurp(listed + "/setup"), testing::slurp(QUIREL_SETUP));
  EXPECT_FALSE(fs::exists(listed + "/setup.exe"));
  EXPECT_EQ(platform::entry_value(m.entries(), "Demo", "UninstallString"), "\"" + listed + "/setup\" --remove");

  // The same version again is a repair: no /UPDATE, shortcuts as ticked.
  fs::remove(platform::menu_folder(m.scope()) + "/Demo.desktop");
  EXPECT_TRUE(c.call(2, "setup_install", args_of({"demo"}, false, false))["ok"].is_null());
  EXPECT_EQ(m.log()[1]["args"], json({"/S", "/D=" + listed}));
  EXPECT_FALSE(fs::exists(platform::menu_folder(m.scope()) + "/Demo.desktop"));
  EXPECT_EQ(c.finish(), 0);
}

TEST(SetupInstall, TroublesAnswerTheirSentence) {
  // Each case sets up one obstacle and expects its exact answer. Where the trouble is found before
  // an installer starts, nothing on the disk may have changed.
  json demo = demo_app();
  struct Case {
    const char* what;
    // Runs after the usual plan is set, so a case may replace that plan or add something to the
    // machine.
    std::function<void(Machine&)> arrange;
    json args;
    json trouble;
    // Decides which checks follow: when false, the log must be empty and the files under the root
    // unchanged.
    bool installer_ran;
  };
  // The running program lies outside the app's folder, so it is found by its name. In the last
  // case the installer lists 1.2.0: that compares equal to 1.2, but the check after an install
  // wants the packed version's own text.
  const Case cases[] = {
      {"a newer one", [](Machine& m) { platform::entry_set(m.entries(), "Demo", "DisplayVersion", "1.10"); },
       args_of({"demo"}, true, true), failed("demo", "A newer Demo (1.10) is already installed."), false},
      {"it runs",
       [](Machine& m) {
         const std::string running = m.root() + "/elsewhere/" + testing::own_name("demo");
         testing::copy_program(QUIREL_SETUP_FAKE, running);
         m.keep_running(running);
       },
       args_of({"demo"}, true, true), json{{"kind", "running"}, {"app", "demo"}, {"said", "Demo is open."}}, false},
      {"nothing chosen", [](Machine&) {}, args_of({"nope"}, true, true), failed("", "Nothing was chosen to install."),
       false},
      {"a refused folder", [](Machine&) {}, args_of({"demo"}, true, true, "/etc/apps"),
       failed("", "The system's own folders are not a place for apps."), false},
      {"the installer fails",
       [&](Machine& m) { m.plan({{"install", {{"demo", installs(demo, {{"code", 3}})}}}}); },
       args_of({"demo"}, true, true), failed("demo", "Demo's installer stopped with code 3."), true},
      {"another version listed",
       [&](Machine& m) { m.plan({{"install", {{"demo", installs(demo, {{"version", "1.2.0"}})}}}}); },
       args_of({"demo"}, true, true),
       failed("demo", "Demo's installer finished, but the system does not list Demo 1.2 as installed."), true},
  };
  for (const auto& k : cases) {
    Machine m;
    std::string setup = pack(m, json::array({demo}));
    // Set before the case's own arrangement, which would otherwise be overwritten by it.
    m.plan({{"install", {{"demo", installs(demo)}}}});
    k.arrange(m);
    // Taken after the arrangement and before the setup starts, so a difference can only come from
    // the run itself.
    auto before = m.tree();
    Child c(setup, {});
    EXPECT_EQ(c.call(1, "setup_install", k.args)["error"], k.trouble) << k.what;
    EXPECT_EQ(c.finish(), 0);
    EXPECT_EQ(!m.log().empty(), k.installer_ran) << k.what;
    if (!k.installer_ran) {
      EXPECT_EQ(m.tree(), before) << k.what;
    }
    // Holds for failed installers too: the setup's record is written only when the install has
    // succeeded, and its working folder is cleared in either case.
    EXPECT_FALSE(fs::exists(m.apps() + "/Demo/setup.json")) << k.what;
    EXPECT_FALSE(fs::exists(m.apps() + "/Quirel Setup Files")) << k.what;
  }
}

TEST(SetupInstall, AnUntickedMenuEntryThatOpensFilesStaysHidden) {
  Machine m;
  json demo = demo_app();
  std::string setup = pack(m, json::array({demo}));
  // The MimeType line makes this shortcut the one through which files open with the app. It is
  // kept and hidden, where a plain shortcut would be deleted.
  const std::string opens = "[Desktop Entry]\nName=Demo\nMimeType=application/x-demo;\n";
  m.plan({{"install", {{"demo", installs(demo, {{"entry", opens}})}}}});
  Child c(setup, {});
  EXPECT_TRUE(c.call(1, "setup_install", args_of({"demo"}, false, false))["ok"].is_null());
  EXPECT_EQ(c.finish(), 0);
  // NoDisplay goes directly below the header, so it belongs to that section, and the other lines
  // keep their order.
  EXPECT_EQ(testing::slurp(platform::menu_folder(m.scope()) + "/Demo.desktop"),
            "[Desktop Entry]\nNoDisplay=true\nName=Demo\nMimeType=application/x-demo;\n");
}

// Run as root through sudo, the setup starts the app as the person it acts
// for, never as root.
TEST(SetupInstall, OpenAsRootStartsTheAppAsTheDesktopUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  Machine m;
  ::chmod(m.root().c_str(), 0755);  // the person's app must be reachable
  json demo = demo_app();
  std::string setup = pack(m, json::array({demo}));
  m.plan({{"install", {{"demo", installs(demo)}}}});
  // The name under which the test's program runs; later the running programs are searched for it,
  // once for each user.
  const std::string exe = demo["exe"];
  ::setenv("SUDO_UID", "65534", 1);
  ::setenv("SUDO_GID", "65534", 1);
  // The child takes over the environment when it starts, so the two variables are set only around
  // this line and do not reach the programs the test starts later.
  Child c(setup, {});
  ::unsetenv("SUDO_UID");
  ::unsetenv("SUDO_GID");
  // Root alone may not open apps, as the look test shows; knowing the person through sudo changes
  // that answer.
  EXPECT_EQ(c.call(1, "setup_look")["ok"]["opens"], true);
  ASSERT_TRUE(c.call(2, "setup_install", args_of({"demo"}, true, true))["ok"].is_null());
  testing::copy_program(QUIREL_SETUP_FAKE, m.apps() + "/Demo/" + exe);
  ASSERT_TRUE(c.call(3, "setup_open", {{"app", "demo"}})["ok"].is_null());
  EXPECT_EQ(c.finish(), 0);
  // The answer may come before the program shows up, so its start is waited for.
  ASSERT_TRUE(testing::eventually([&] { return platform::program_running(exe, 65534); }));
  // The same name must not be running as root, which would mean that the setup's own rights were
  // passed on.
  EXPECT_FALSE(platform::program_running(exe, 0));
  testing::stop_programs(exe);
}

// Runs a program as another user of the machine (uid 65534, which needs no
// account): its exit code.
int as_other_user(Machine& m, const std::vector<std::string>& command) {
  // Clearing the groups matters as much as changing the ids: otherwise the command would keep the
  // extra groups of root and could do more than a real other user.
  std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups"};
  all.insert(all.end(), command.begin(), command.end());
  return m.run("/usr/bin/setpriv", all);
}

// Root runs the remover an install for everyone leaves, so another user may
// never be able to change it: in a shared sticky folder, a folder they made
// there first is refused; one the install makes there stays root's.
TEST(SetupInstall, ForEveryoneOnlyIntoAFolderOthersCannotChange) {
  // Changing to another user takes root's rights, and only root installs for everyone.
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
  Machine m;
  ::chmod(m.root().c_str(), 0755);
  json demo = demo_app();
  std::string setup = pack(m, json::array({demo}));
  m.plan({{"install", {{"demo", installs(demo)}}}});
  const std::string shared = m.root() + "/shared", theirs = shared + "/Demo";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  // mkdir's -m sets the mode whatever the umask is, so the folder really is open to everyone.
  ASSERT_EQ(as_other_user(m, {"/bin/mkdir", "-m", "0777", theirs}), 0);
  // The path is handed to the shell as $0 and not put into the script text, so no character in it
  // needs escaping.
  ASSERT_EQ(as_other_user(m, {"/bin/sh", "-c", "echo mine > \"$0\"", shared + "/mine"}), 0);
  const std::string said = "Other users can change " + theirs + ", so an app for everyone cannot go there.";

  Child c(setup, {});
  EXPECT_EQ(c.call(1, "setup_check_folder", {{"folder", theirs}})["error"], said);
  // The chosen folder is the shared one, but the app goes into "Demo" below it. The refusal
  // therefore names that inner folder and belongs to the app, not to the whole job.
  EXPECT_EQ(c.call(2, "setup_install", args_of({"demo"}, true, true, shared))["error"], failed("demo", said));
  // The refusal comes before the installer is started and before a file is written.
  EXPECT_TRUE(m.log().empty());
  EXPECT_TRUE(fs::is_empty(theirs));

  // With the other user's folder gone, the same request succeeds, so the shared folder itself was
  // not the obstacle.
  fs::remove(theirs);
  EXPECT_TRUE(c.call(3, "setup_install", args_of({"demo"}, true, true, shared))["ok"].is_null());
  EXPECT_EQ(c.finish(), 0);
  // Their own file cannot take the remover's place, nor their folder the app's.
  EXPECT_NE(as_other_user(m, {"/bin/mv", "-f", shared + "/mine", theirs + "/setup"}), 0);
  // The sticky bit on the shared folder stops the other user from renaming what root owns in it,
  // although they may create files there.
  EXPECT_NE(as_other_user(m, {"/bin/mv", "-f", theirs, shared + "/moved"}), 0);
  EXPECT_EQ(testing::slurp(theirs + "/setup"), testing::slurp(QUIREL_SETUP));
}

TEST(SetupInstall, ListedFolderReceivesTheRecord) {
  // When the entry names another folder than the one asked for, the entry wins: the remover goes
  // to the place the system lists.
  Machine m;
  json demo = demo_app();
  std::string setup = pack(m, json::array({demo}));
  const std::string elsewhere = m.root() + "/srv/Listed";
  m.plan({{"install", {{"demo", installs(demo, {{"install_location", elsewhere}})}}}});
  Child c(setup, {});
  // The folder ends in "demo" and the product is "Demo": the comparison ignores case, so no second
  // "Demo" is added below it.
  EXPECT_TRUE(c.call(1, "setup_install", args_of({"demo"}, true, true, m.root() + "/Apps/demo"))["ok"].is_null());
  // Alone, and the folder already ends in the product's name: used as it is.
  EXPECT_EQ(m.log()[0]["args"], json({"/S", "/D=" + m.root() + "/Apps/demo"}));
  EXPECT_TRUE(fs::exists(elsewhere + "/setup"));
  EXPECT_FALSE(fs::exists(m.root() + "/Apps/demo/setup.exe"));
  EXPECT_EQ(c.finish(), 0);
}

TEST(SetupInstall, OneJobAtATimeAndNoClosingWhileItRuns) {
  Machine m;
  json demo = demo_app();
  std::string setup = pack(m, json::array({demo}));
  m.plan({{"install", {{"demo", installs(demo, {{"delay_ms", 300}})}}}});
  Child c(setup, {});
  // Sent without waiting for the answer, since the point is to ask for more while this job is
  // under way.
  c.send({{"id", 1}, {"command", "setup_install"}, {"args", args_of({"demo"}, true, true)}});
  // The first event proves that the job has begun. Without this wait the next call could arrive
  // too early to be refused.
  ASSERT_FALSE(c.until([](const json& l) { return l.contains("event"); }).is_null());
  EXPECT_EQ(c.call(2, "setup_install", args_of({"demo"}, true, true))["error"], failed("", "Setup is already working."));
  // A refused folder is told even while another job runs.
  EXPECT_EQ(c.call(3, "setup_install", args_of({"demo"}, true, true, "relative"))["error"],
            failed("", "Choose a whole folder path, such as /opt."));
  EXPECT_EQ(c.call(4, "setup_remove")["error"], failed("", "This setup has nothing to remove."));
  c.send({{"close", true}});
  // A close request always gets an answer here; false means that the window stays open.
  EXPECT_EQ(c.until([](const json& l) { return l.contains("closed"); }), json({{"closed", false}}));
  // Waits for the first job to end. Only then may the second request to close succeed.
  EXPECT_TRUE(c.answer(1)["ok"].is_null());
  c.send({{"close", true}});
  EXPECT_EQ(c.until([](const json& l) { return l.contains("closed"); }), json({{"closed", true}}));
  EXPECT_EQ(c.finish(), 0);
}

TEST(SetupInstall, OpenAnswersItsSentences) {
  Machine m;
  json demo = demo_app();
  std::string setup = pack(m, json::array({demo}));
  Child c(setup, {});
  // App ids are compared exactly, so "DEMO" is not "demo".
  EXPECT_EQ(c.call(1, "setup_open", {{"app", "DEMO"}})["error"], "That app is not in this setup.");
  EXPECT_EQ(c.call(2, "setup_open", {{"app", "demo"}})["error"], "The system does not list it as installed.");
  // A missing argument is answered in a sentence that names both the argument and the command, and
  // the setup goes on to take further calls.
  EXPECT_EQ(c.call(3, "setup_open", {})["error"],
            "invalid args `app` for command `setup_open`: command setup_open missing required key app");
  // The answer is the cleaned path: spaces around it and the slash at its end are gone.
  EXPECT_EQ(c.call(4, "setup_check_folder", {{"folder", " /srv/x/ "}})["ok"], "/srv/x");
  EXPECT_EQ(c.call(5, "setup_nothing")["error"], "Command setup_nothing not found");
  // From here on the app is listed, but no program lies in its folder. The next answer thus comes
  // from the attempt to start it and not from the listing.
  platform::entry_set(m.entries(), "Demo", "DisplayVersion", "1.2");
  platform::entry_set(m.entries(), "Demo", "InstallLocation", m.apps() + "/Demo");
  // Root without a known person is turned away before a start is tried; an ordinary user gets the
  // system's own error for the missing file.
  EXPECT_EQ(c.call(6, "setup_open", {{"app", "demo"}})["error"],
            ::geteuid() == 0 ? "Setup does not know whose app to start. Start it from the applications menu."
                             : "The system would not start it: No such file or directory (os error 2)");
  EXPECT_EQ(c.finish(), 0);
}

TEST(SetupInstall, DamagedPackIsBrokenAndInstallsNothing) {
  Machine m;
  std::string setup = pack(m, json::array({demo_app()}));
  std::string bytes = testing::slurp(setup);
  // Inside the packed installer: a flip in the program's own bytes could
  // stop it before it reads anything (the sanitizer build's globals do).
  bytes[fs::file_size(QUIREL_SETUP) + fs::file_size(QUIREL_SETUP_FAKE) / 2] ^= 1;
  testing::spill(setup, bytes);
  ::chmod(setup.c_str(), 0755);
  {
    // A child of its own scope is finished before the snapshot below is taken, so its work cannot
    // show up as a difference.
    Child c(setup, {});
    json look = c.call(1, "setup_look")["ok"];
    EXPECT_EQ(look["mode"], "broken");
    EXPECT_FALSE(look["said"].get<std::string>().empty());
    // The window still opens to tell the trouble, but no command may install from a broken pack.
    EXPECT_EQ(c.call(2, "setup_install", args_of({"demo"}, true, true))["error"],
              failed("", "This setup has nothing to install."));
    EXPECT_EQ(c.finish(), 0);
  }
  auto before = m.tree();
  // The same pack without a window: the exit code is the only answer, and nothing on the disk may
  // change.
  EXPECT_EQ(m.run(setup, {}), 1);  // no display
  EXPECT_EQ(m.tree(), before);
}

TEST(SetupInstall, WithoutDisplayEachInstallerAsks) {
  Machine m;
  json demo = demo_app(), other = demo_app("other", "Other", "2.0");
  std::string setup = pack(m, json::array({demo, other}));
  // The first installer stops with code 4, which the setup must hand on as its own exit code.
  m.plan({{"install", {{"demo", {{"code", 4}}}, {"other", installs(other)}}}});
  EXPECT_EQ(m.run(setup, {}), 4);
  auto log = m.log();
  ASSERT_EQ(log.size(), 1u);  // the failed one stops the rest
  // Without a window nobody has chosen a folder, so the installers are started with neither /S nor
  // /D= and put their own questions.
  EXPECT_EQ(log[0]["args"], json::array());
  m.plan({{"install", {{"demo", {{"product", "Demo"}, {"version", "1.2"}, {"default_folder", m.root() + "/d"}}},
                       {"other", {{"product", "Other"}, {"version", "2.0"}, {"default_folder", m.root() + "/o"}}}}}});
  EXPECT_EQ(m.run(setup, {}), 0);
  // The log keeps growing over the runs: one line from the failed attempt and two from this one.
  EXPECT_EQ(m.log().size(), 3u);
}

TEST(SetupInstall, RemoveFromTheWindowDeletesItselfAtExit) {
  Machine m;
  json demo = demo_app();
  std::string setup = pack(m, json::array({demo}));
  m.plan({{"install", {{"demo", installs(demo)}}}});
  {
    // The first setup is finished and gone before its copy in the app's folder is started.
    Child c(setup, {});
    EXPECT_TRUE(c.call(1, "setup_install", args_of({"demo"}, true, true))["ok"].is_null());
    EXPECT_EQ(c.finish(), 0);
  }
  const std::string folder = m.apps() + "/Demo";
  m.plan({{"uninstall", {{"delete", {"demo", "data/words.txt"}}}}});
  // Starts the program the install left behind, not the packed setup. It knows the app from the
  // record beside it.
  Child r(folder + "/setup", {"--remove"});
  json look = r.call(1, "setup_look")["ok"];
  EXPECT_EQ(look["mode"], "remove");
  EXPECT_EQ(look["app"]["keeps"], "Your books stay.");
  EXPECT_FALSE(look["app"].contains("folder"));
  EXPECT_TRUE(r.call(2, "setup_remove")["ok"].is_null());
  EXPECT_TRUE(fs::exists(folder + "/setup"));  // until the window closes
  EXPECT_EQ(r.events().back()["step"], "done");
  EXPECT_EQ(r.finish(), 0);
  // The program deletes its own file only as it ends, and the folder can go only after that, so
  // the test has to wait.
  EXPECT_TRUE(testing::eventually([&] { return !fs::exists(folder); }));
  EXPECT_FALSE(platform::read_entry(m.entries(), "Demo").has_value());
  EXPECT_FALSE(fs::exists(m.apps() + "/Quirel Setup Files"));
}

}  // namespace
}  // namespace quirel::setup
