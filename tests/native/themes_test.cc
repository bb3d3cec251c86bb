/*
 * Checks the palette library and single palette files through the commands a page calls. Library
 * tests plant or inspect palettes.json under a temporary roaming folder, palette file tests pass
 * paths of their own, and the last test runs the real headless program. Most error texts are
 * compared whole, so a changed message must be changed here too.
 */
#include "themes/themes.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "support/db_fixture.h"
#include "support/harness.h"
#include "support/headless.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using testing::Harness;
using testing::Outcome;
using testing::TempDir;
using testing::file_bytes;

// Replaces whatever the file held. The stream closes on return, so the bytes are on file before
// the next command reads them.
void put(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Harness makes the roaming folder but not the `Quirel` folder in it, so each test starts as a
// first run does. The paths are worked out from the context at every call, so a test that clears
// `roaming` must be done with file() by then.
struct Library {
  Harness h;
  fs::path folder() const { return fs::path(h.ctx.folders.roaming) / "Quirel"; }
  std::string file() const { return (folder() / "palettes.json").string(); }
  // What the library's folder holds: the library alone once a write is over.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, and the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(ThemesRead, AnswersEmptyTextForAnythingButAReadableLibrary) {
  Library lib;
  // First run: no folder, no file.
  auto out = lib.h.call("themes_read");
  // A missing library is an ordinary answer, not an error: `ok` is true and the text is empty.
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.value, "");

  fs::create_directories(lib.folder());
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The first case is plain ASCII, so only its size can rule it out; the others are a few bytes
  // long, so only their encoding can.
  const Case unreadable[] = {
      {"one byte over the limit", std::string(themes::kLimit + 1, 'a')},
      {"a stray continuation byte", "{\"kind\":\"\x80\"}"},
      {"an overlong slash", "\xC0\xAF"},
      {"a surrogate", "\xED\xA0\x80"},
      {"a code point past U+10FFFF", "\xF4\x90\x80\x80"},
      {"a sequence cut short at the end", "ok \xE2\x82"},
  };
  for (const auto& c : unreadable) {
    put(lib.file(), c.bytes);
    auto r = lib.h.call("themes_read");
    ASSERT_TRUE(r.ok) << c.what;
    EXPECT_EQ(r.value, "") << c.what;
  }

  fs::remove(lib.file());
  fs::create_directory(lib.file());
  EXPECT_EQ(lib.h.call("themes_read").value, "") << "a folder named palettes.json";
  fs::remove(lib.file());

  lib.h.ctx.folders.roaming.clear();
  EXPECT_EQ(lib.h.call("themes_read").value, "") << "no roaming folder";
}

TEST(ThemesRead, AnswersTheTextExactlyUpToTheLimit) {
  Library lib;
  fs::create_directories(lib.folder());
  // The four bytes left free are three for the euro sign and one for the `!`. A read that stopped
  // even one byte early would lose the end of the text.
  std::string whole(themes::kLimit - 4, 'x');
  whole += "\xE2\x82\xAC!";  // ends on a three-byte character: exactly at the limit
  ASSERT_EQ(whole.size(), themes::kLimit);
  put(lib.file(), whole);
  auto out = lib.h.call("themes_read");
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.value.get<std::string>(), whole);
}

TEST(ThemesWrite, MakesTheFolderAndLeavesNoSideFile) {
  Library lib;
  // The write below has to make this folder itself, so it must not exist yet.
  ASSERT_FALSE(fs::exists(lib.folder()));
  auto out = lib.h.call("themes_write", {{"text", "{\"kind\":\"quirel-palettes\"}"}});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_TRUE(out.value.is_null());
  EXPECT_EQ(file_bytes(lib.file()), "{\"kind\":\"quirel-palettes\"}");
  EXPECT_EQ(lib.names(), std::vector<std::string>{"palettes.json"});
  EXPECT_EQ(lib.h.call("themes_read").value, "{\"kind\":\"quirel-palettes\"}");
}

TEST(ThemesWrite, RefusesTooLargeTextAndTouchesNothing) {
  Library lib;
  // An old library is put in place first, so that a refused write which still changed the file
  // would show.
  ASSERT_TRUE(lib.h.call("themes_write", {{"text", "old"}}).ok);
  auto out = lib.h.call("themes_write", {{"text", std::string(themes::kLimit + 1, 'a')}});
  EXPECT_EQ(out.error, "Palettes file is too large.");
  EXPECT_EQ(file_bytes(lib.file()), "old");
  EXPECT_EQ(lib.names(), std::vector<std::string>{"palettes.json"});

  // One byte less than the refused text is accepted, which pins the limit as inclusive.
  EXPECT_TRUE(lib.h.call("themes_write", {{"text", std::string(themes::kLimit, 'a')}}).ok);
  EXPECT_EQ(fs::file_size(lib.file()), themes::kLimit);
}

TEST(ThemesWrite, WithoutARoamingFolderSaysSo) {
  Library lib;
  lib.h.ctx.folders.roaming.clear();
  EXPECT_EQ(lib.h.call("themes_write", {{"text", "x"}}).error, "No folder to keep palettes in.");
}

// The file-size limit makes the kernel refuse the write part of the way
// through, as a full disk would.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error the
    // program can report.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit cap = old_;
    // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
    // again. The cap holds for the whole process, so every file written while the object lives is
    // under it.
    cap.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &cap);
  }
  ~FileSizeCap() {
    // The limit goes back before the handler, so the cap is never in force while the signal could
    // still end the process.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int);
};

TEST(ThemesWrite, AFailureMidWriteLeavesTheOldLibraryWhole) {
  Library lib;
  const std::string old = "{\"kind\":\"quirel-palettes\",\"format\":1,\"palettes\":[]}";
  ASSERT_TRUE(lib.h.call("themes_write", {{"text", old}}).ok);

  Outcome out;
  {
    // The cap covers this one call. The 100000 bytes pass the 4096 allowed, so the write gets
    // under way and then fails, and the block ends before later writes need the room.
    FileSizeCap cap(4096);
    out = lib.h.call("themes_write", {{"text", std::string(100000, 'n')}});
  }
  EXPECT_FALSE(out.ok);
  // 27 is EFBIG on Linux, the error for a file grown past its size limit.
  EXPECT_NE(out.error.find(" (os error 27)"), std::string::npos) << out.error;
  EXPECT_EQ(file_bytes(lib.file()), old);
  EXPECT_EQ(lib.h.call("themes_read").value, old);
  // The half-written side file is removed.
  EXPECT_EQ(lib.names(), std::vector<std::string>{"palettes.json"});

  // A failed attempt must leave nothing behind that stops the next one.
  ASSERT_TRUE(lib.h.call("themes_write", {{"text", "new"}}).ok);
  EXPECT_EQ(file_bytes(lib.file()), "new");
  EXPECT_EQ(lib.names(), std::vector<std::string>{"palettes.json"});
}

TEST(ThemesWrite, FileSystemFailuresAreReported) {
  Library lib;
  // A folder where the library should be is never replaced.
  fs::create_directories(lib.file());
  // The path itself is made as a folder here, so the write has its parent folder and fails on the
  // target alone.
  EXPECT_EQ(lib.h.call("themes_write", {{"text", "new"}}).error, "Is a directory (os error 21)");
  EXPECT_EQ(lib.names(), std::vector<std::string>{"palettes.json"});
  EXPECT_TRUE(fs::is_directory(lib.file()));

  // The folder cannot be made: a file stands where it should be.
  Harness h2;
  // The roaming folder already exists, so this puts an empty plain file where the `Quirel` folder
  // would go.
  put((fs::path(h2.ctx.folders.roaming) / "Quirel").string(), "");
  EXPECT_EQ(h2.call("themes_write", {{"text", "x"}}).error, "Not a directory (os error 20)");
}

TEST(ThemeFile, TheExtensionRule) {
  struct Case {
    const char* path;
    bool ok;
  };
  // The extension counts from the last dot of the file name, in any letter case, and something
  // must stand before that dot. `..quirtheme` passes because a dot is left as the name, while
  // `.quirtheme` leaves nothing. A trailing space is part of the extension, and a dot in a
  // folder's name does not count.
  const Case cases[] = {
      {"/p/Sea.quirtheme", true},
      {"/p/Sea.QUIRTHEME", true},
      {"/p/Warm.Quirtheme", true},
      {"/p/..quirtheme", true},
      {"relative.quirtheme", true},
      {"/p/Warm.json", false},
      {"/p/.quirtheme", false},
      {"/p/quirtheme", false},
      {"/p/Warm.quirtheme.txt", false},
      {"/p/Warm.quirthem", false},
      {"/p/Warm.quirtheme ", false},
      {"/p.quirtheme/Warm", false},
      {"/p/Warm.", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = themes::made_as(c.path);
    EXPECT_EQ(r.ok(), c.ok) << c.path;
    if (!r) {
      EXPECT_EQ(r.error().text(), "Palette must be saved as .quirtheme.") << c.path;
    }
  }
}

TEST(ThemeFile, ReadChecksTheExtensionThenTheFile) {
  Harness h;
  TempDir dir;
  put(dir.file("Warm.Quirtheme"), "{\"kind\":\"quirel-palette\"}");
  put(dir.file("Warm.json"), "{}");
  // Spaces are valid text, so only the size can make this file unreadable.
  put(dir.file("Big.quirtheme"), std::string(themes::kLimit + 1, ' '));
  // In UTF-8 the byte E9 opens a three-byte character, and here the file ends right after it.
  put(dir.file("Latin1.quirtheme"), "caf\xE9");
  fs::create_directory(dir.file("Folder.quirtheme"));

  auto ok = h.call("theme_file_read", {{"path", dir.file("Warm.Quirtheme")}});
  ASSERT_TRUE(ok.ok);
  EXPECT_EQ(ok.value, "{\"kind\":\"quirel-palette\"}");

  EXPECT_EQ(h.call("theme_file_read", {{"path", dir.file("Warm.json")}}).error, "Palette must be saved as .quirtheme.");
  // A missing file, one too large, one that is not UTF-8 and a folder all give the same message.
  for (const char* name : {"Gone.quirtheme", "Big.quirtheme", "Latin1.quirtheme", "Folder.quirtheme"}) {
    EXPECT_EQ(h.call("theme_file_read", {{"path", dir.file(name)}}).error, "Could not read that palette.") << name;
  }
}

TEST(ThemeFile, WriteChecksTheExtensionBeforeTheSize) {
  Harness h;
  TempDir dir;
  const std::string huge(themes::kLimit + 1, 'a');
  // This call breaks both rules at once, so the message shows which check comes first.
  EXPECT_EQ(h.call("theme_file_write", {{"path", dir.file("a.txt")}, {"text", huge}}).error,
            "Palette must be saved as .quirtheme.");
  EXPECT_EQ(h.call("theme_file_write", {{"path", dir.file("a.quirtheme")}, {"text", huge}}).error,
            "Too large for a palette file.");
  EXPECT_FALSE(fs::exists(dir.file("a.quirtheme")));

  // The old text has 22 bytes and the new one 5, so writing over it without cutting it off would
  // leave a tail.
  put(dir.file("b.quirtheme"), "a much longer old text");
  ASSERT_TRUE(h.call("theme_file_write", {{"path", dir.file("b.quirtheme")}, {"text", "short"}}).ok);
  EXPECT_EQ(file_bytes(dir.file("b.quirtheme")), "short");
  EXPECT_FALSE(fs::exists(dir.file("b.quirtheme.writing")));

  EXPECT_TRUE(
      h.call("theme_file_write", {{"path", dir.file("c.quirtheme")}, {"text", std::string(themes::kLimit, 'c')}}).ok);
  EXPECT_EQ(fs::file_size(dir.file("c.quirtheme")), themes::kLimit);

  // No folder is made for a palette file.
  EXPECT_EQ(h.call("theme_file_write", {{"path", dir.file("none/d.quirtheme")}, {"text", "x"}}).error,
            "No such file or directory (os error 2)");
}

TEST(ThemeFile, ArgumentsAreCheckedBeforeTheWork) {
  Harness h;
  // The path has the right extension, so the missing text is all there is to complain about.
  EXPECT_EQ(h.call("theme_file_write", {{"path", "/x.quirtheme"}}).error,
            "invalid args `text` for command `theme_file_write`: command theme_file_write missing required key text");
  EXPECT_EQ(h.call("themes_write", {{"text", 5}}).error,
            "invalid args `text` for command `themes_write`: invalid type: integer `5`, expected a string");
}

TEST(ThemesProgram, TheLibraryLivesUnderTheRoamingFolder) {
  TempDir roaming;
  // All three requests go to one run, and the third answer depends on the second having been
  // carried out before it. APPDATA gives the program its roaming folder.
  auto run = testing::run_headless(
      {
          R"({"id": 1, "command": "themes_read"})",
          R"({"id": 2, "command": "themes_write", "args": {"text": "{\"kind\": \"quirel-palettes\"}"}})",
          R"({"id": 3, "command": "themes_read"})",
      },
      {{"APPDATA", roaming.path().string()}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.answer(1)["ok"], "");
  // A write answers with null, so the presence of the key is tested and not its value.
  EXPECT_TRUE(run.answer(2).contains("ok")) << run.answer(2);
  EXPECT_EQ(run.answer(3)["ok"], "{\"kind\": \"quirel-palettes\"}");
  EXPECT_EQ(file_bytes(roaming.file("Quirel/palettes.json")), "{\"kind\": \"quirel-palettes\"}");
}

}  // namespace
}  // namespace quirel
