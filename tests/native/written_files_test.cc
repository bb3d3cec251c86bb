// What the program leaves on disk when a save is refused or was killed, tried
// through the headless host: a refused save writes nothing, anything but a
// file named as a reading copy is refused in the copy's own words, and the
// side files a killed save left behind go with the next save of their kind,
// while other programs' files, links and a save still at work stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/files.h"
#include "foundation/side_files.h"
#include "support/folder_names.h"
#include "support/db_fixture.h"
#include "support/harness.h"
#include "support/headless.h"
#include "support/headless_child.h"
#include "support/write_log.h"

namespace quirel {
namespace {

using testing::names_in;

using testing::TempDir;
namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the bytes are written out before the
// next line runs. An existing file is emptied first, and the parent folder must already exist
// because the stream creates none. Nothing is reported if the open fails.
void plant(const fs::path& path, const std::string& bytes = "left behind") {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One chapter, one scene and one paragraph: the `book` argument for the tests that send
// `save_proof`.
Json outline() {
  return Json::parse(R"({"id": "b1", "title": "T", "chapters": [{"id": "c1", "title": "One", "scenes": [
    {"id": "s1", "title": "", "paragraphs": [{"id": "p1", "text": "Words.", "parents": []}]}]}]})");
}

// `dump()` without an indent keeps the request on one line, with any newline inside a string
// escaped. The id is what the tests later pass to `run.answer`.
std::string request(int id, const std::string& command, const Json& args) {
  return Json{{"id", id}, {"command", command}, {"args", args}}.dump();
}

// An export carries its content as `body_base64` and its target path in the `To` header, where
// other commands use `args`. `type` is a parameter because the refusal cases send
// `application/json` and the accepted ones `application/octet-stream`.
std::string export_request(int id, const std::string& body_base64, const std::string& type, const std::string& to) {
  return Json{{"id", id},
              {"command", "save_export"},
              {"body_base64", body_base64},
              {"headers", {{"Content-Type", type}, {"To", to}}}}
      .dump();
}

// The cases run in one host process, so a refusal must also leave the host able to answer the
// requests after it. The pipe has no writer: a plain blocking open for reading would wait on it
// forever instead of being refused.
TEST(WrittenFiles, RefusedSavesAndReadingCopiesThatAreNoFiles) {
  TempDir dir;
  const fs::path folder = dir.path();
  ASSERT_EQ(::mkfifo((folder / "pipe.proof").c_str(), 0600), 0);
  fs::create_directory(folder / "folder.proof");
  struct Case {
    std::string request;
    std::string error;
  } cases[] = {
      // "[1,2] trailing": text after the array is no byte array.
      {export_request(1, "WzEsMl0gdHJhaWxpbmc=", "application/json", (folder / "out.pdf").string()),
       "Export arrived in the wrong form."},
      {request(2, "copy_read", {{"path", (folder / "pipe.proof").string()}}), "Not a Quirel reading copy."},
      {request(3, "copy_read", {{"path", (folder / "folder.proof").string()}}), "Not a Quirel reading copy."},
      {request(4, "proof_marks", {{"path", "/dev/null"}}), "Not a Quirel reading copy."},
      {request(5, "proof_marks", {{"path", (folder / "pipe.proof").string()}}), "Not a Quirel reading copy."},
      // "[1,2,3]\0 any text": the reader would stop at the NUL.
      {export_request(6, "WzEsMiwzXQAgYW55IHRleHQ=", "application/json", (folder / "out.pdf").string()),
       "Export arrived in the wrong form."},
  };
  std::vector<std::string> requests;
  for (const auto& c : cases) requests.push_back(c.request);
  auto run = testing::run_headless(requests);
  EXPECT_EQ(run.exit_code, 0);
  // Answers are looked up by place: case i must carry id i + 1, so the first case has id 1 and the
  // sixth id 6. A case inserted in the middle means renumbering those after it.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(run.answer(static_cast<int>(i) + 1)["error"], cases[i].error) << cases[i].request;
  }
  // The whole folder is compared, so neither `out.pdf` nor a side file made on the way to it may
  // be there, and the two planted entries must survive being refused.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"folder.proof", "pipe.proof"}));
}

// Leftovers are planted first, then one host run performs four saves into the same folder, and the
// folder's full listing is compared. The entries that must stay are told from the stale ones by
// name, by a held lock or by not being regular files.
TEST(WrittenFiles, TheNextSaveRemovesWhatAKilledSaveLeft) {
  TempDir dir, elsewhere;
  const fs::path folder = dir.path();
  // The ids differ in their first digit alone, so each planted name stands for a separate save and
  // one entry being kept cannot shield another.
  const std::string uuid = "0b9c8d7e-6f5a-4b3c-8d2e-1f0a9b8c7d6e";
  const std::string other = "1b9c8d7e-6f5a-4b3c-8d2e-1f0a9b8c7d6e";
  const std::string held = "2b9c8d7e-6f5a-4b3c-8d2e-1f0a9b8c7d6e";
  const std::string linked = "3b9c8d7e-6f5a-4b3c-8d2e-1f0a9b8c7d6e";
  const std::string piped = "4b9c8d7e-6f5a-4b3c-8d2e-1f0a9b8c7d6e";
  // `uuid` has both a side file and its journal, while `other` has a journal with no main file
  // beside it, so a journal must be found on its own too. The last name belongs to the target
  // `out.pdf`, which request 2 saves; the same pattern for `other.pdf` is in `kept`, since no
  // request saves that target.
  const std::vector<std::string> stale = {
      ".quirel-proof-" + uuid, ".quirel-proof-" + uuid + "-journal", ".quirel-proof-" + other + "-journal",
      ".quirel-book-" + uuid,  ".quirel-new-" + uuid,                 ".out.pdf.quirel-a1B2c3",
  };
  for (const auto& name : stale) plant(folder / name);
  // Another program's naming, a save still at work, a link and a pipe stay.
  const std::vector<std::string> kept = {
      ".out.pdf.a1B2c3",       ".quirel-proof-notauuid",  ".quirel-proof-" + held,
      ".quirel-proof-" + linked, ".quirel-proof-" + piped, ".other.pdf.quirel-a1B2c3",
  };
  // Entries 0, 1, 2 and 5 are plain files; 3 becomes the link and 4 the pipe further down. These
  // indices depend on the order of `kept`, so reordering that list changes what each name is
  // planted as.
  plant(folder / kept[0]);
  plant(folder / kept[1]);
  plant(folder / kept[2]);
  plant(folder / kept[5]);
  // An flock belongs to the open file, not to the path, so the host meets this lock when it opens
  // the file for itself. The descriptor must stay open until the run has ended, which is why it is
  // closed only after `run_headless` returns. A read-only descriptor is enough for an exclusive
  // flock.
  int at_work = ::open((folder / kept[2]).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(at_work, 0);
  ASSERT_EQ(::flock(at_work, LOCK_EX), 0);
  // The link's target lies in a second temporary folder, so a cleanup that followed the link would
  // show as a change to `keep.txt`, checked at the end of the test.
  const fs::path outside = elsewhere.path() / "keep.txt";
  plant(outside, "mine");
  fs::create_symlink(outside, folder / kept[3]);
  ASSERT_EQ(::mkfifo((folder / kept[4]).c_str(), 0600), 0);

  const std::string copy = (folder / "copy.proof").string();
  // Request 4 reads the `copy.proof` that request 1 writes, so the proof must be saved first; the
  // wait line stands between that save and the rest.
  auto run = testing::run_headless({
      request(1, "save_proof",
              {{"to", copy}, {"book", outline()}, {"reader", "A"}, {"draft", "D"}, {"byline", "B"}, {"atSeq", 1}}),
      R"({"wait": true})",
      export_request(2, "JVBERg==", "application/octet-stream", (folder / "out.pdf").string()),
      request(3, "book_create", {{"path", (folder / "new.quirel").string()}, {"title", "New"}}),
      request(4, "book_from_copy", {{"copy", copy}, {"path", (folder / "from.quirel").string()}}),
  });
  ::close(at_work);
  EXPECT_EQ(run.exit_code, 0);
  for (int id = 1; id <= 4; ++id) EXPECT_TRUE(run.answer(id).contains("ok")) << run.answer(id);

  // Six kept names and the four files just saved make ten, sorted for the comparison with the
  // listing. An exact match also catches side files that these four saves might leave themselves.
  std::vector<std::string> expected = kept;
  for (const char* made : {"copy.proof", "out.pdf", "new.quirel", "from.quirel"}) expected.push_back(made);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(folder), expected);
  EXPECT_EQ(testing::file_bytes(outside.string()), "mine");
}

// Here `replace_file` is called directly in the test process, without the headless host. Of the
// planted names only `install.list.writing-123-456` may go: `writing-x` lacks the two numbers, and
// `other.list` is a different target.
TEST(WrittenFiles, TheMachineWriterRemovesItsOwnLeftovers) {
  TempDir dir;
  const fs::path folder = dir.path();
  plant(folder / "install.list.writing-123-456");
  plant(folder / "install.list.writing-x");
  plant(folder / "other.list.writing-123-456");
  // A save of this same process still at work on its side file.
  foundation::HeldSide at_work;
  // The callback supplies the side file's name, fixed here so that the listing below can name it.
  // `at_work` keeps its hold on the file until `close()`, and 0 means success.
  ASSERT_EQ(foundation::make_side_file([&] { return (folder / "install.list.writing-7-8").string(); }, 0644, at_work), 0);
  ASSERT_EQ(foundation::replace_file((folder / "install.list").string(), "listed\n", 0644), 0);
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"install.list", "install.list.writing-7-8",
                                                        "install.list.writing-x", "other.list.writing-123-456"}));
  // With the hold released, `install.list.writing-7-8` counts as a leftover like any other and
  // must be gone after the next save of `install.list`.
  at_work.close();
  ASSERT_EQ(foundation::replace_file((folder / "install.list").string(), "listed again\n", 0644), 0);
  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{"install.list", "install.list.writing-x", "other.list.writing-123-456"}));
}

// Masks off the file type, so a regular file's 0100600 comes back as 0600. A missing file gives 0,
// which fails the tests' comparisons because none of them expects mode 0. `stat` follows links.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The process's umask for one scope; the program under test inherits it.
class Umask {
 public:
  // `umask` sets the new mask and returns the previous one in a single call, which is what the
  // destructor puts back. The mask belongs to the whole process, so files the test itself creates
  // in this scope follow it too.
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(WrittenFiles, ANewFileFollowsTheUmaskAndAReplacedOneKeepsItsMode) {
  TempDir dir;
  const fs::path home = dir.path();
  const std::string private_export = (home / "private.pdf").string();
  const std::string open_export = (home / "open.pdf").string();
  plant(private_export);
  plant(open_export);
  // Setting permissions on an existing file ignores the umask, so these modes are exact whatever
  // mask the test was started under.
  fs::permissions(private_export, fs::perms(0600));
  fs::permissions(open_export, fs::perms(0664));
  // The config and data folders point into the temporary folder, so the expected paths below lie
  // under `home` and the user's own files are left alone. `LANG` matches the `en_US.dic` that the
  // `spell_add` case expects.
  const std::map<std::string, std::string> env = {
      {"XDG_CONFIG_HOME", (home / "config").string()}, {"XDG_DATA_HOME", (home / "data").string()},
      {"APPDATA", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "en_US.UTF-8"}};
  // `mode` is what `file` must have once the whole run is over, not right after its own request.
  // The request's id must be its place in the list plus one.
  struct Case {
    std::string request;
    fs::path file;
    mode_t mode;
  };
  // The mask is set before the host starts, because a child process takes its umask from its
  // parent at that moment. It is restored when the lambda returns, so successive runs do not
  // affect each other's mask.
  auto run_cases = [&](mode_t mask, const std::vector<Case>& cases) {
    Umask umask(mask);
    std::vector<std::string> requests;
    for (const auto& c : cases) requests.push_back(c.request);
    auto run = testing::run_headless(requests, env);
    EXPECT_EQ(run.exit_code, 0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      Json answer = run.answer(static_cast<int>(i) + 1);
      // Without a dictionary on this computer no word can be added.
      if (answer.value("error", "") == "No dictionary installed on this computer.") continue;
      EXPECT_TRUE(answer.contains("ok")) << cases[i].request << " " << answer;
      EXPECT_EQ(mode_of(cases[i].file), cases[i].mode) << std::oct << mode_of(cases[i].file) << " " << cases[i].request;
    }
  };
  const std::string book = (home / "b.quirel").string();
  const fs::path lists = home / "data" / "app.quirel.desktop";
  // Under umask 077 every new file is the writer's alone, twice over: the
  // second write replaces the first. Existing files keep their modes.
  std::vector<Case> private_cases = {
      {export_request(1, "JVBERg==", "application/octet-stream", (home / "new.pdf").string()), home / "new.pdf", 0600},
      {request(2, "themes_write", {{"text", "palettes"}}), home / "config" / "Quirel" / "palettes.json", 0600},
      {request(3, "theme_file_write", {{"path", (home / "Sea.quirtheme").string()}, {"text", "{}"}}),
       home / "Sea.quirtheme", 0600},
      {request(4, "spell_add", {{"word", "Quirelish"}}), home / "config" / "enchant" / "en_US.dic", 0600},
      {request(5, "book_create", {{"path", book}, {"title", "B"}}), lists / "recent-books.txt", 0600},
      {request(6, "book_check", {{"path", book}}), lists / "last-book.txt", 0600},
      {export_request(7, "JVBERg==", "application/octet-stream", open_export), open_export, 0664},
  };
  // `open.pdf` tells the two rules apart: following the umask would turn it into 0600, but as a
  // replaced file it must stay 0664.
  run_cases(077, private_cases);
  // The book lists came about under the first run's book_create; a second run
  // replaces each file.
  private_cases[4].request = request(5, "book_check", {{"path", book}});
  // `palettes.json` leaves this run at 0600, and the last run relies on that: under umask 022 a
  // newly made one would come out differently from a kept one.
  run_cases(077, private_cases);

  // Under an open umask, a new file is readable by others and a private one
  // stays private.
  run_cases(022, {
                     {export_request(1, "JVBERg==", "application/octet-stream", private_export), private_export, 0600},
                     {export_request(2, "JVBERg==", "application/octet-stream", (home / "shared.pdf").string()),
                      home / "shared.pdf", 0644},
                     {request(3, "themes_write", {{"text", "palettes again"}}),
                      home / "config" / "Quirel" / "palettes.json", 0600},
                 });
}

// Every writer, over a new file and over one whose mode was set by hand,
// under the umasks writers use: a new file follows the umask, a replaced one
// keeps its permission bits.
TEST(WrittenFiles, EveryWriterKeepsAReplacedFilesModeUnderEveryUmask) {
  // A new file gets 0666 without the mask's bits: 0600 under 077, 0644 under 022 and 0664 under
  // 002. Each mask has its own folder, so the first run always meets missing files.
  for (mode_t mask : {077, 022, 002}) {
    TempDir dir;
    const fs::path home = dir.path();
    const std::map<std::string, std::string> env = {
        {"XDG_CONFIG_HOME", (home / "config").string()}, {"XDG_DATA_HOME", (home / "data").string()}, {"APPDATA", ""}};
    const std::string book = (home / "b.quirel").string();
    const fs::path lists = home / "data" / "app.quirel.desktop";
    // The requests below take entries 0, 2, 3 and 4 as their target paths, so the order matters.
    // The other three are files the host places itself under the config and data folders.
    const std::vector<fs::path> written = {home / "new.pdf",       home / "config" / "Quirel" / "palettes.json",
                                           home / "Sea.quirtheme", home / "r.proof",
                                           home / "copy.quirel",   lists / "recent-books.txt",
                                           lists / "last-book.txt"};
    // `create` is true only for the first run, since the book must not be created twice. Ids 2 to
    // 8 are the same in both runs, and the check on the answers starts at 2 when request 1 was not
    // sent.
    auto run_writers = [&](bool create) {
      Umask umask(mask);
      std::vector<std::string> requests;
      if (create) requests.push_back(request(1, "book_create", {{"path", book}, {"title", "B"}}));
      for (const std::string& line : {
               request(2, "book_open", {{"path", book}}),
               export_request(3, "JVBERg==", "application/octet-stream", written[0].string()),
               request(4, "themes_write", {{"text", "palettes"}}),
               request(5, "theme_file_write", {{"path", written[2].string()}, {"text", "{}"}}),
               request(6, "save_proof",
                       {{"to", written[3].string()},
                        {"book", outline()},
                        {"reader", "A"},
                        {"draft", "D"},
                        {"byline", "B"},
                        {"atSeq", 1}}),
               request(7, "copy_book", {{"to", written[4].string()}}),
               request(8, "book_check", {{"path", book}}),
           }) {
        requests.push_back(line);
        requests.push_back(R"({"wait": true})");
      }
      auto run = testing::run_headless(requests, env);
      EXPECT_EQ(run.exit_code, 0);
      for (int id = create ? 1 : 2; id <= 8; ++id) EXPECT_TRUE(run.answer(id).contains("ok")) << run.answer(id);
    };
    run_writers(true);
    for (const auto& file : written) {
      EXPECT_EQ(mode_of(file), 0666 & ~mask) << std::oct << "new " << file << " under umask " << mask;
    }
    // The modes are set afresh in each turn, so no turn depends on the one before. 0640 comes from
    // none of the three masks, so it can only be there if it was kept; 0600 under 002 would show
    // widening, and 0664 under 077 narrowing.
    for (mode_t old : {0600, 0640, 0664}) {
      for (const auto& file : written) fs::permissions(file, fs::perms(old));
      run_writers(false);
      for (const auto& file : written) {
        EXPECT_EQ(mode_of(file), old) << std::oct << file << " was " << old << " under umask " << mask;
      }
    }
  }
}

// Another user watching the folder can open a side file the moment it is
// made: it must never be more readable than the file it becomes. The host
// runs with a library that records the mode each file was made with.
TEST(WrittenFiles, ASideFileIsNeverMoreReadableThanTheFileItBecomes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's runtime must be the first library loaded";
#endif
  // The record and the data folder live in `outside`, apart from the folder whose writes are
  // logged.
  TempDir dir, outside;
  const fs::path home = dir.path();
  const std::string book = (home / "b.quirel").string();
  {
    // The braces end the harness before the host starts and opens the same book.
    testing::Harness maker;
    ASSERT_TRUE(maker.call("book_create", {{"path", book}, {"title", "B"}}).ok);
  }
  fs::create_directories(home / "Quirel");
  // Names are relative to `home`. `palettes.json` sits directly under `Quirel` here because the
  // run sets the config folder to `home` itself.
  const std::vector<std::string> private_files = {"private.pdf", "Quirel/palettes.json", "Sea.quirtheme", "r.proof",
                                                  "copy.quirel"};
  for (const auto& name : private_files) {
    plant(home / name);
    fs::permissions(home / name, fs::perms(0600));
  }
  const std::string record = outside.file("writes.record");
  // With this mask an ordinary new file would be 0644, so a side file made without regard to its
  // 0600 target shows up as too readable.
  Umask umask(022);
  auto run = testing::run_headless(
      {
          request(1, "book_open", {{"path", book}}),
          R"({"wait": true})",
          export_request(2, "JVBERg==", "application/octet-stream", (home / "private.pdf").string()),
          request(3, "themes_write", {{"text", "palettes"}}),
          request(4, "theme_file_write", {{"path", (home / "Sea.quirtheme").string()}, {"text", "{}"}}),
          request(5, "save_proof",
                  {{"to", (home / "r.proof").string()},
                   {"book", outline()},
                   {"reader", "A"},
                   {"draft", "D"},
                   {"byline", "B"},
                   {"atSeq", 1}}),
          R"({"wait": true})",
          request(6, "copy_book", {{"to", (home / "copy.quirel").string()}}),
      },
      {{"LD_PRELOAD", QUIREL_WRITE_LOG_LIB},
       {"QUIREL_WRITE_LOG", record},
       {"QUIREL_WRITE_LOG_FOLDER", home.string()},
       {"XDG_CONFIG_HOME", home.string()},
       {"APPDATA", home.string()},
       {"XDG_DATA_HOME", outside.file("data")}});
  for (int id = 1; id <= 6; ++id) EXPECT_TRUE(run.answer(id).contains("ok")) << run.answer(id);
  // `made` maps a file to the mode it was created with, and `became` maps a side file to the name
  // it was renamed to. If a name is logged more than once, the last record wins.
  std::map<std::string, mode_t> made;
  std::map<std::string, std::string> became;
  const std::string log = testing::file_bytes(record);
  testing::for_each_logged_call(log, [&](const std::vector<std::string>& f, std::string_view) {
    // The mode is logged in octal, hence base 8: the text "600" becomes 0600.
    if (f[0] == "C" && f.size() == 3) made[f[1]] = static_cast<mode_t>(std::stoul(f[2], nullptr, 8));
    if (f[0] == "R" && f.size() == 3) became[f[1]] = f[2];
  });
  int checked = 0;
  for (const auto& [side, target] : became) {
    // A renamed file with no creation record has no mode to compare, so it is passed over and not
    // counted; the minimum at the end keeps such skips from emptying the test.
    if (!made.count(side)) continue;
    mode_t final_mode = mode_of(home / target);
    ++checked;
    // Keeps the group and other bits that the side file had and the final file lacks. Made 0644
    // for a 0600 target: 0644 & 077 is 044, and none of that is in 0600, so 044 remains and the
    // check fails. Made 0600, the result is 0.
    EXPECT_EQ(made[side] & 077 & ~final_mode, 0u)
        << std::oct << side << " was made " << made[side] << " for " << target << ", which is " << final_mode;
    if (made.count(side + "-journal")) {
      EXPECT_EQ(made[side + "-journal"] & 077 & ~final_mode, 0u) << side;
    }
  }
  // Without this, an empty record, as when the logging library was not loaded, would pass with
  // nothing compared.
  EXPECT_GE(checked, 5) << "each private file above was replaced through a side file";
}

// Two programs writing the palette library at once: each write lands whole
// and is answered as such, and a reader never sees a part of one.
TEST(WrittenFiles, TwoProgramsWritingThePaletteLibraryNeverShowAPartOfIt) {
  TempDir dir;
  const fs::path library = dir.path() / "Quirel" / "palettes.json";
  // The letter index is p * 60 + k modulo 26, so program 0 starts at 'a' and program 1 at 60 % 26
  // = 8, which is 'i'. At equal k the two always write different letters.
  constexpr int kWrites = 60;
  constexpr std::size_t kSize = 200000;
  // Write k of program p: one letter throughout, so a cut or mixed library shows.
  auto text = [&](int p, int k) { return std::string(kSize, static_cast<char>('a' + (p * kWrites + k) % 26)); };
  std::vector<std::unique_ptr<testing::HeadlessChild>> programs;
  for (int p = 0; p < 2; ++p) {
    programs.push_back(std::make_unique<testing::HeadlessChild>(
        std::map<std::string, std::string>{{"XDG_CONFIG_HOME", dir.path().string()}, {"APPDATA", ""}}));
    ASSERT_TRUE(programs.back()->running());
  }
  // The programs take turns in the inner loop, so both have work queued at the same time and their
  // writes can overlap.
  for (int k = 0; k < kWrites; ++k) {
    for (int p = 0; p < 2; ++p) {
      ASSERT_TRUE(programs[p]->send({{"id", k}, {"command", "themes_write"}, {"args", {{"text", text(p, k)}}}}));
    }
  }
  // Atomic because the reading loop below checks it without the mutex; `failures` is touched by
  // both threads and needs `failed`.
  std::atomic<int> answered = 0;
  std::vector<std::string> failures;
  std::mutex failed;
  std::vector<std::thread> readers;
  for (int p = 0; p < 2; ++p) {
    // `p` is captured by value because the loop goes on changing it while the thread runs. The
    // rest is captured by reference, so the threads must be joined before these locals go.
    readers.emplace_back([&, p] {
      for (int k = 0; k < kWrites; ++k) {
        // Waiting for a line happens outside the lock, so a slow program does not hold up the
        // other's thread.
        auto answer = programs[p]->next_line();
        std::lock_guard hold(failed);
        if (!answer || !answer->contains("ok")) failures.push_back(answer ? answer->dump() : "no answer");
        // Counted for failures and missing answers too. Otherwise the loop below, which waits for
        // all 120, would never end after a program died.
        ++answered;
      }
    });
  }
  int seen = 0, partial = 0;
  while (answered < 2 * kWrites) {
    // The limit is twice the size of one write, leaving room to read a library that has grown too
    // long and count it as partial by its size.
    auto read = foundation::read_bounded(library.string(), kSize * 2);
    // Until the first write lands there is no library yet, so such a try is not counted as a read.
    if (read.error == ENOENT) continue;
    ++seen;
    const std::string& bytes = read.bytes;
    // The order matters: `bytes[0]` is looked at only once the size is known to be `kSize`, so an
    // empty read counts as partial without being indexed.
    if (read.error || bytes.size() != kSize || bytes.find_first_not_of(bytes[0]) != std::string::npos) ++partial;
  }
  for (auto& r : readers) r.join();
  // `finish` comes after the joins because the threads read from these same programs until their
  // last answer.
  for (auto& program : programs) EXPECT_EQ(program->finish(), 0);
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(partial, 0) << "of " << seen << " reads";
  // After 120 writes only the library itself may remain in its folder, with no side file from
  // either program.
  EXPECT_EQ(names_in(library.parent_path()), std::vector<std::string>{"palettes.json"});
}

}  // namespace
}  // namespace quirel
