// The real setup program as an installed app's remover, without a window:
// quiet removal, forwarding to the app's uninstaller, and the record-less
// removal, with the stand-in app under a temporary root.
#include <gtest/gtest.h>
#include <signal.h>

#include "child.h"
#include "local_record.h"
#include "support.h"

namespace quirel::setup {
namespace {

namespace fs = std::filesystem;

using nlohmann::json;
using testing::eventually;
using testing::Machine;

const std::string kExe = testing::own_name("demo");

// The names an app folder holds its remover and uninstaller under: today's,
// or the ".exe" ones an older setup left.
struct Names {
  const char* remover;
  const char* uninstaller;
};
const Names kPlain{platform::kRemoverName, platform::kUninstallerName};
const Names kOld{platform::kOldRemoverName, platform::kOldUninstallerName};

// An app installed as a packed setup leaves it: files, its uninstaller, the
// remover with its record, and an entry naming the remover.
struct Installed {
  Machine& m;
  std::string folder;
  std::string remover;
  std::string uninstaller;  // its name in the folder

  explicit Installed(Machine& machine, const std::string& name = "Demo App", Names names = kPlain)
      : m(machine), uninstaller(names.uninstaller) {
    folder = m.apps() + "/" + name;
    remover = folder + "/" + names.remover;
    testing::copy_program(QUIREL_SETUP, remover);
    testing::copy_program(QUIREL_SETUP_FAKE, folder + "/" + uninstaller);
    testing::copy_program(QUIREL_SETUP_FAKE, folder + "/" + kExe);
    testing::spill(folder + "/data/words.txt", "some words");
    Local r{"demo", "Demo", "Demo", kExe, "1.0", "data:image/png;base64,AA==", "Your notes stay."};
    testing::spill(folder + "/setup.json", local_json(r));
    const std::string e = m.entries();
    platform::entry_set(e, "Demo", "DisplayName", "Demo");
    platform::entry_set(e, "Demo", "DisplayVersion", "1.0");
    platform::entry_set(e, "Demo", "InstallLocation", "\"" + folder + "\"");
    platform::entry_set(e, "Demo", "UninstallString", "\"" + remover + "\" --remove");
    platform::entry_set(e, "Demo", "QuietUninstallString", "\"" + remover + "\" --remove --quiet");
  }

  // The uninstaller deletes the app's files; `extra` joins its plan.
  void uninstaller_removes_all(json extra = json::object()) {
    json plan = {{"delete", {kExe, "data/words.txt"}}};
    plan.update(extra);
    m.plan({{"uninstall", plan}});
  }

  bool has(const std::string& relative) const { return fs::exists(fs::symlink_status(folder + "/" + relative)); }
  bool entry() const { return platform::read_entry(m.entries(), "Demo").has_value(); }
};

TEST(SetupRemoval, RemovalRemovesTidiesAndDeletesItself) {
  struct Case {
    const char* quiet;  // null: from the window, which deletes itself at exit
    Names names;  // kOld: a folder an older setup left, under the ".exe" names
    // Started through a hard link the person made in a folder of their own,
    // beside a setup.json of theirs that has nothing to do with the app.
    bool linked;
  };
  const std::string theirs = "{\"theme\": \"dark\"}";
  for (auto c : {Case{"--quiet", kPlain, false}, {"/S", kPlain, false}, {"/s", kOld, false},
                 {"--quiet", kPlain, true}, {nullptr, kPlain, true}}) {
    SCOPED_TRACE(std::string(c.quiet ? c.quiet : "the window") + (c.linked ? ", through a hard link" : ""));
    Machine m;
    Installed app(m, "Demo App (x86) 100%", c.names);
    app.uninstaller_removes_all();
    const std::string tools = m.root() + "/home/writer/tools";
    std::string started = app.remover;
    if (c.linked) {
      testing::spill(tools + "/setup.json", theirs);
      started = tools + "/setup";
      fs::create_hard_link(app.remover, started);
    }
    if (c.quiet) {
      EXPECT_EQ(m.run(started, {"--remove", c.quiet}), 0);
    } else {
      testing::Child r(started, {"--remove"});
      EXPECT_TRUE(r.call(1, "setup_remove")["ok"].is_null());
      EXPECT_EQ(r.finish(), 0);
    }
    auto log = m.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["args"], json({"/S", "_?=" + app.folder}));
    EXPECT_FALSE(app.has(app.uninstaller));
    // The record goes with the remover, once it has ended.
    EXPECT_TRUE(eventually([&] { return !app.has("setup.json"); }));
    EXPECT_FALSE(app.entry());  // the uninstaller left it: the remover deletes it
    EXPECT_TRUE(eventually([&] { return !fs::exists(app.folder); }));
    // The last entry gone, the folders the setup made for entries go too.
    EXPECT_FALSE(fs::exists(m.entries()));
    EXPECT_FALSE(fs::exists(fs::path(m.entries()).parent_path()));
    // The person's folder is as they left it: their record and their link.
    if (c.linked) {
      EXPECT_EQ(testing::slurp(tools + "/setup.json"), theirs);
      EXPECT_TRUE(fs::exists(started));
    }
  }
}

TEST(SetupRemoval, ARemovalKilledInTheUninstallerFinishesWhenRunAgain) {
  Machine m;
  Installed app(m);
  // The stand-in takes a while over each file, as a real uninstaller does,
  // and takes the entry away as it ends.
  m.plan({{"uninstall", {{"delete", {kExe, "data/words.txt"}}, {"entry", "Demo"}, {"delay_ms", 300}}}});
  auto started = platform::start_program(app.remover, {"--remove", "--quiet"});
  ASSERT_EQ(started.error, 0);
  ASSERT_TRUE(eventually([&] { return !m.log().empty(); }));
  ::kill(started.pid, SIGKILL);
  platform::wait_program(started.pid);
  ASSERT_TRUE(eventually([&] { return !app.entry() && !app.has(kExe); }));
  ASSERT_TRUE(fs::exists(app.remover) && app.has("setup.json"));

  // Nothing names this remover any more; it finishes what it started.
  EXPECT_EQ(m.run(app.remover, {"--remove", "--quiet"}), 0);
  EXPECT_EQ(m.log().size(), 1u);
  EXPECT_TRUE(eventually([&] { return !app.has("setup.json"); }));
  EXPECT_TRUE(eventually([&] { return !fs::exists(app.folder); }));
  EXPECT_FALSE(fs::exists(m.entries()));
}

// A logout or a closed terminal kills the whole group: the remover and the
// uninstaller it runs, here once the uninstaller has taken the app and itself
// away but not yet the entries. Run again, from the window or quietly, the
// remover finishes: the entries, the shortcuts that start the app from its
// folder (one that names another folder stays), the record and itself.
TEST(SetupRemoval, ARemovalKilledWithItsUninstallerFinishesWhenRunAgain) {
  for (bool window : {false, true}) {
    Machine m;
    Installed app(m);
    const auto places = platform::shortcut_places(m.scope(), "Demo");
    const std::string starts_app = "[Desktop Entry]\nType=Application\nName=Demo\nExec=\"" + app.folder + "/" + kExe +
                                   "\" %f\nMimeType=application/x-demo;\n";
    const std::string elsewhere = "[Desktop Entry]\nType=Application\nName=Demo\nExec=/srv/Demo/" + kExe + "\n";
    testing::spill(places.menu, window ? elsewhere : starts_app);
    if (places.desktop) testing::spill(*places.desktop, starts_app);
    m.plan({{"uninstall", {{"delete", {kExe, "data/words.txt", app.uninstaller}}, {"entry", "Demo"}, {"hang", true}}}});
    auto started = platform::start_program(app.remover, {"--remove", "--quiet"}, true);
    ASSERT_EQ(started.error, 0);
    ASSERT_TRUE(eventually([&] { return !m.log().empty() && !app.has(app.uninstaller) && !app.has(kExe); }));
    ::kill(-started.pid, SIGKILL);
    platform::wait_program(started.pid);
    ASSERT_TRUE(app.entry() && app.has("setup.json") && fs::exists(places.menu));

    if (window) {
      testing::Child r(app.remover, {"--remove"});
      EXPECT_TRUE(r.call(1, "setup_remove")["ok"].is_null());
      EXPECT_EQ(r.events().back()["step"], "done");
      EXPECT_EQ(r.finish(), 0);
    } else {
      EXPECT_EQ(m.run(app.remover, {"--remove", "--quiet"}), 0);
    }
    EXPECT_EQ(m.log().size(), 1u) << window;
    EXPECT_FALSE(app.entry()) << window;
    EXPECT_TRUE(eventually([&] { return !app.has("setup.json"); })) << window;
    EXPECT_EQ(fs::exists(places.menu), window) << window;
    if (places.desktop) {
      EXPECT_FALSE(fs::exists(*places.desktop)) << window;
    }
    EXPECT_TRUE(eventually([&] { return !fs::exists(app.folder); })) << window;
    EXPECT_FALSE(fs::exists(m.entries())) << window;
  }
}

TEST(SetupRemoval, QuietRemovalKeepsWhatTheUninstallerKeeps) {
  Machine m;
  Installed app(m);
  m.plan({{"uninstall", {{"delete", {kExe}}, {"entry", "Demo"}}}});
  EXPECT_EQ(m.run(app.remover, {"--remove", "--quiet"}), 0);
  EXPECT_TRUE(eventually([&] { return !fs::exists(app.remover); }));
  EXPECT_TRUE(app.has("data/words.txt"));
  EXPECT_FALSE(app.entry());
}

TEST(SetupRemoval, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(Machine&, Installed&)> arrange;
    int code;
    bool uninstaller_ran;
  };
  const Case cases[] = {
      {"the app is running", [](Machine& m, Installed& a) { m.keep_running(a.folder + "/" + kExe); }, 1, false},
      {"the uninstaller leaves the program",
       [](Machine& m, Installed&) {
         m.plan({{"uninstall", {{"delete", {"data/words.txt"}}}}});
       },
       1, true},
      {"the uninstaller fails",
       [](Machine& m, Installed&) {
         m.plan({{"uninstall", {{"code", 3}, {"delete", {kExe}}}}});
       },
       1, true},
      {"no uninstaller", [](Machine&, Installed& a) { fs::remove(a.folder + "/" + a.uninstaller); }, 1, false},
      {"an uninstaller that is no program",
       [](Machine&, Installed& a) { ::chmod((a.folder + "/" + a.uninstaller).c_str(), 0644); }, 1, false},
      {"no entry names this remover",
       [](Machine& m, Installed&) {
         platform::entry_set(m.entries(), "Demo", "UninstallString", "\"/elsewhere/setup\" --remove");
         platform::entry_set(m.entries(), "Demo", "QuietUninstallString", "x");
       },
       1, false},
  };
  for (const auto& c : cases) {
    Machine m;
    Installed app(m);
    app.uninstaller_removes_all();
    c.arrange(m, app);
    auto before = m.tree();
    EXPECT_EQ(m.run(app.remover, {"--remove", "--quiet"}), c.code) << c.what;
    EXPECT_EQ(!m.log().empty(), c.uninstaller_ran) << c.what;
    if (!c.uninstaller_ran) {
      EXPECT_EQ(m.tree(), before) << c.what;
    }
    EXPECT_TRUE(fs::exists(app.remover) && app.has("setup.json") && app.entry()) << c.what;
    if (c.uninstaller_ran) {
      EXPECT_TRUE(app.has(app.uninstaller)) << c.what;
    }
  }
}

TEST(SetupRemoval, CopiedRemoverRunsNothing) {
  Machine m;
  Installed app(m);
  app.uninstaller_removes_all();
  const std::string copy = m.root() + "/elsewhere/setup";
  testing::copy_program(QUIREL_SETUP, copy);
  testing::copy_program(QUIREL_SETUP_FAKE, m.root() + "/elsewhere/uninstall");
  testing::spill(m.root() + "/elsewhere/setup.json", testing::slurp(app.folder + "/setup.json"));
  for (auto args :
       std::vector<std::vector<std::string>>{{"--remove", "--quiet"}, {"--remove"}, {"--remove", "_?=/x"}}) {
    EXPECT_EQ(m.run(copy, args), 1);
  }
  EXPECT_TRUE(m.log().empty());
  EXPECT_TRUE(fs::exists(copy));
}

TEST(SetupRemoval, RecordNamingAnotherEntryLeavesItAlone) {
  Machine m;
  Installed app(m);
  app.uninstaller_removes_all();
  platform::entry_set(m.entries(), "Other", "DisplayName", "Other");
  platform::entry_set(m.entries(), "Other", "DisplayVersion", "9");
  Local r{"demo", "Demo", "Other", kExe, "1.0", "i", "k"};
  testing::spill(app.folder + "/setup.json", local_json(r));
  EXPECT_EQ(m.run(app.remover, {"--remove", "--quiet"}), 0);
  EXPECT_TRUE(platform::read_entry(m.entries(), "Other").has_value());
}

TEST(SetupRemoval, ForwardingHandsTheCallOnAndDeletesNothing) {
  Machine m;
  Installed app(m, "Demo App");
  m.plan({{"uninstall", {{"code", 7}}}});
  auto before = m.tree();
  EXPECT_EQ(m.run(app.remover, {"/S", "--remove", "--quiet", "_?=" + app.folder, "--remove", "more"}), 7);
  auto log = m.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["args"], json({"/S", "_?=" + app.folder + " more"}));
  fs::remove(m.root() + "/log.jsonl");
  EXPECT_EQ(m.tree(), before);
}

TEST(SetupRemoval, WithoutRecordTheUninstallerAsks) {
  Machine m;
  Installed app(m, "Demo App");
  app.uninstaller_removes_all();
  fs::remove(app.folder + "/setup.json");
  // A damaged record or a window that cannot be shown leads here too.
  EXPECT_EQ(m.run(app.remover, {"--remove", "--Quiet"}), 0);
  auto log = m.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["args"], json({"_?=" + app.folder}));
  EXPECT_FALSE(app.has(app.uninstaller));
  EXPECT_TRUE(app.entry());  // the entry is the uninstaller's business here
  EXPECT_TRUE(eventually([&] { return !fs::exists(app.folder); }));

  Machine m2;
  Installed damaged(m2);
  testing::spill(damaged.folder + "/setup.json", "{");
  m2.plan({{"uninstall", {{"code", 4}}}});
  EXPECT_EQ(m2.run(damaged.remover, {"--remove"}), 4);
  EXPECT_TRUE(fs::exists(damaged.remover) && damaged.has(damaged.uninstaller));
}

TEST(SetupRemoval, NoRemoveAndNoDisplayEndsWithOneWritingNothing) {
  Machine m;
  const std::string bare = m.root() + "/bare/quirel_setup";
  testing::copy_program(QUIREL_SETUP, bare);
  auto before = m.tree();
  EXPECT_EQ(m.run(bare, {}), 1);
  EXPECT_EQ(m.run(bare, {"--quiet", "book.quirel"}), 1);
  EXPECT_EQ(m.tree(), before);
}

}  // namespace
}  // namespace quirel::setup
