// What the program leaves on disk when a save is refused or was killed, tried
// through the headless host: a refused save writes nothing, anything but a
// file named as a reading copy is refused in the copy's own words, and the
// side files a killed save left behind go with the next save of their kind,
// while other programs' files, links and a save still at work stay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "foundation/files.h"
#include "foundation/side_files.h"
#include "support/db_fixture.h"
#include "support/harness.h"
#include "support/headless.h"

namespace quirel {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void plant(const fs::path& path, const std::string& bytes = "left behind") {
  std::ofstream(path, std::ios::binary) << bytes;
}

Json outline() {
  return Json::parse(R"({"id": "b1", "title": "T", "chapters": [{"id": "c1", "title": "One", "scenes": [
    {"id": "s1", "title": "", "paragraphs": [{"id": "p1", "text": "Words.", "parents": []}]}]}]})");
}

std::string request(int id, const std::string& command, const Json& args) {
  return Json{{"id", id}, {"command", command}, {"args", args}}.dump();
}

std::string export_request(int id, const std::string& body_base64, const std::string& type, const std::string& to) {
  return Json{{"id", id},
              {"command", "save_export"},
              {"body_base64", body_base64},
              {"headers", {{"Content-Type", type}, {"To", to}}}}
      .dump();
}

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
  };
  std::vector<std::string> requests;
  for (const auto& c : cases) requests.push_back(c.request);
  auto run = testing::run_headless(requests);
  EXPECT_EQ(run.exit_code, 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(run.answer(static_cast<int>(i) + 1)["error"], cases[i].error) << cases[i].request;
  }
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"folder.proof", "pipe.proof"}));
}

TEST(WrittenFiles, TheNextSaveRemovesWhatAKilledSaveLeft) {
  TempDir dir, elsewhere;
  const fs::path folder = dir.path();
  const std::string uuid = "0b9c8d7e-6f5a-4b3c-8d2e-1f0a9b8c7d6e";
  const std::string other = "1b9c8d7e-6f5a-4b3c-8d2e-1f0a9b8c7d6e";
  const std::string held = "2b9c8d7e-6f5a-4b3c-8d2e-1f0a9b8c7d6e";
  const std::string linked = "3b9c8d7e-6f5a-4b3c-8d2e-1f0a9b8c7d6e";
  const std::string piped = "4b9c8d7e-6f5a-4b3c-8d2e-1f0a9b8c7d6e";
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
  plant(folder / kept[0]);
  plant(folder / kept[1]);
  plant(folder / kept[2]);
  plant(folder / kept[5]);
  int at_work = ::open((folder / kept[2]).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(at_work, 0);
  ASSERT_EQ(::flock(at_work, LOCK_EX), 0);
  const fs::path outside = elsewhere.path() / "keep.txt";
  plant(outside, "mine");
  fs::create_symlink(outside, folder / kept[3]);
  ASSERT_EQ(::mkfifo((folder / kept[4]).c_str(), 0600), 0);

  const std::string copy = (folder / "copy.proof").string();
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

  std::vector<std::string> expected = kept;
  for (const char* made : {"copy.proof", "out.pdf", "new.quirel", "from.quirel"}) expected.push_back(made);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(folder), expected);
  EXPECT_EQ(testing::file_bytes(outside.string()), "mine");
}

TEST(WrittenFiles, TheMachineWriterRemovesItsOwnLeftovers) {
  TempDir dir;
  const fs::path folder = dir.path();
  plant(folder / "install.list.writing-123-456");
  plant(folder / "install.list.writing-x");
  plant(folder / "other.list.writing-123-456");
  // A save of this same process still at work on its side file.
  foundation::HeldSide at_work;
  ASSERT_EQ(foundation::make_side_file([&] { return (folder / "install.list.writing-7-8").string(); }, 0644, at_work), 0);
  ASSERT_EQ(foundation::replace_file((folder / "install.list").string(), "listed\n", 0644), 0);
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"install.list", "install.list.writing-7-8",
                                                        "install.list.writing-x", "other.list.writing-123-456"}));
  at_work.close();
  ASSERT_EQ(foundation::replace_file((folder / "install.list").string(), "listed again\n", 0644), 0);
  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{"install.list", "install.list.writing-x", "other.list.writing-123-456"}));
}

}  // namespace
}  // namespace quirel
