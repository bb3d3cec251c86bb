/*
 * Covers saving an export and opening it again afterwards. The bytes travel as the request body,
 * while the target path and the body's form travel in headers. The tests send good and bad
 * combinations and then look at the folder itself, since a refused or failed export must leave it
 * unchanged. The path of the last successful export is remembered across windows, which is what
 * open_export uses. The last test sends the same command through the headless program.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/router.h"
#include "support/db_fixture.h"
#include "support/harness.h"
#include "support/headless.h"

namespace quirel {
namespace {

using testing::file_bytes;
using testing::Harness;
using testing::TempDir;

namespace fs = std::filesystem;

const std::string kOctets = "application/octet-stream";
const std::string kJson = "application/json";

struct Exporter {
  Harness h;
  TempDir dir;

  // The command's ordinary JSON arguments stay empty; everything it needs is in the body and the
  // headers.
  testing::Outcome save(const std::string& body, std::map<std::string, std::string> headers,
                        const std::string& window = "main") {
    return h.call("save_export", Json::object(), window, body, std::move(headers));
  }
  // Sends raw bytes, with the path put into the header unencoded. This suits plain ASCII paths
  // only; others must be percent-encoded first.
  testing::Outcome save_to(const std::string& path, const std::string& bytes, const std::string& window = "main") {
    return save(bytes, {{"content-type", kOctets}, {"to", path}}, window);
  }
  // Directory order is unspecified, so the names are sorted before they are compared.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A body is taken as raw bytes only under the octet-stream type, whose name is matched in any
// letter case. Otherwise it must be one JSON array of whole numbers from 0 to 255, with nothing
// but white space around it.
TEST(ExportCommands, BodiesAreRawBytesOrAFlatArrayOfByteValues) {
  struct Case {
    std::string body;
    std::string type;
    bool ok;
    std::string bytes;
  };
  // Strings with a zero byte need an explicit length, or they would end there: "[0,255,37]" must
  // give the three bytes 00, FF and 25. An empty body is an empty file when raw, but no valid JSON
  // otherwise.
  const std::vector<Case> cases = {
      {"[0,255,37]", kJson, true, std::string("\0\xff%", 3)},
      {"[]", kJson, true, ""},
      {" [ 1 , 2 ] ", "", true, "\x01\x02"},
      {"[256]", kJson, false, ""},
      {"[-1]", kJson, false, ""},
      {"[1.5]", kJson, false, ""},
      {"[\"a\"]", kJson, false, ""},
      {"[[1]]", kJson, false, ""},
      {"[1,", kJson, false, ""},
      {"[1,2] trailing", kJson, false, ""},
      {"[1,2][3]", kJson, false, ""},
      {"[1,2]\n\t ", kJson, true, "\x01\x02"},
      {"{\"a\":1}", kJson, false, ""},
      {"\"text\"", kJson, false, ""},
      {"null", kJson, false, ""},
      {"", kJson, false, ""},
      {std::string("%PDF\0\xff[", 7), kOctets, true, std::string("%PDF\0\xff[", 7)},
      {"", "Application/Octet-Stream", true, ""},
  };
  for (const auto& c : cases) {
    // Each case gets its own folder, so a file left by one cannot hide a wrong result in the next.
    Exporter e;
    std::string target = e.dir.file("out.pdf");
    auto got = e.save(c.body, {{"content-type", c.type}, {"to", target}});
    SCOPED_TRACE(c.body);
    EXPECT_EQ(got.ok, c.ok) << got.error;
    if (c.ok) {
      EXPECT_EQ(file_bytes(target), c.bytes);
    } else {
      EXPECT_EQ(got.error, "Export arrived in the wrong form.");
      EXPECT_TRUE(e.names().empty());
    }
  }
}

TEST(ExportCommands, TheTargetHeaderIsCheckedBeforeAnythingIsWritten) {
  Exporter e;
  const std::string folder = e.dir.path().string();
  // Encodes only the slashes, "/tmp/a" becoming "%2Ftmp%2Fa", which is enough while the temporary
  // folder's path has no other character that needs it.
  const std::string encoded_folder = [&] {
    std::string out;
    for (char c : folder) out += c == '/' ? std::string("%2F") : std::string(1, c);
    return out;
  }();
  struct Case {
    std::optional<std::string> to;
    std::string error;  // empty: accepted
    std::string written;
  };
  // The header is percent-decoded, and raw bytes outside ASCII are refused. A decoded byte that is
  // not valid UTF-8 becomes the replacement character, as with %FF here. Relative paths and a
  // decoded zero byte count as no file at all, while ".pdf" alone is a name without an ending.
  const std::vector<Case> cases = {
      {std::nullopt, "Export has no file to save to.", ""},
      {folder + "/caf\xc3\xa9.pdf", "Export has no file to save to.", ""},
      {encoded_folder + "%2Fcaf%C3%A9.pdf", "", "caf\xc3\xa9.pdf"},
      {encoded_folder + "%2Fbad%FF.pdf", "", "bad\xef\xbf\xbd.pdf"},
      {"relative.pdf", "Export has no file to save to.", ""},
      {folder + "/x.pdf%00.txt", "Export has no file to save to.", ""},
      {folder + "/upper.PDF", "", "upper.PDF"},
      {folder + "/notes.txt", "Export must be saved as .docx, .pdf or .epub.", ""},
      {folder + "/noextension", "Export must be saved as .docx, .pdf or .epub.", ""},
      {folder + "/.pdf", "Export must be saved as .docx, .pdf or .epub.", ""},
      {folder + "/book.epub", "", "book.epub"},
  };
  // The cases share one folder, so the accepted names add up and the full listing is compared
  // after each case. A refused case must therefore add nothing.
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    std::map<std::string, std::string> headers = {{"content-type", kOctets}};
    if (c.to) headers["to"] = *c.to;
    auto got = e.save("bytes", headers);
    SCOPED_TRACE(c.to.value_or("<none>"));
    EXPECT_EQ(got.error, c.error);
    if (!c.written.empty()) expected.push_back(c.written);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(e.names(), expected);
  }
}

TEST(ExportCommands, AnOpenBookIsNeverAnExportTarget) {
  Exporter e;
  // A book whose file name passes the extension rule.
  std::string made = e.dir.file("x.quirel");
  ASSERT_TRUE(e.h.call("book_create", {{"path", made}, {"title", "Odd"}}, "book-1").ok);
  // The file is renamed before book_open, so the window holds it as x.pdf and the extension rule
  // alone would let the export through.
  std::string book = e.dir.file("x.pdf");
  fs::rename(made, book);
  auto opened = e.h.call("book_open", {{"path", book}}, "book-1");
  ASSERT_TRUE(opened.ok) << opened.error;
  std::string before = file_bytes(book);
  // The export comes from "main" while "book-1" has the book open: the check covers the books of
  // other windows too.
  EXPECT_EQ(e.save_to(book, "not a book").error, "That book is open. Choose another name.");
  // Compared inside EXPECT_TRUE so that a failure does not print a whole database file.
  EXPECT_TRUE(file_bytes(book) == before);
  EXPECT_EQ(e.h.call("open_export").error, "Nothing exported yet.");
}

TEST(ExportCommands, AnExportIsReplacedWholeAndAFailedWriteLeavesEverythingAsItWas) {
  Exporter e;
  std::string target = e.dir.file("book.pdf");
  ASSERT_TRUE(e.save_to(target, std::string(100000, 'a')).ok);
  // Five bytes over 100000: writing into the old file without cutting it would leave a long tail
  // of "a".
  ASSERT_TRUE(e.save_to(target, "short").ok);
  EXPECT_EQ(file_bytes(target), "short");
  EXPECT_EQ(e.names(), std::vector<std::string>{"book.pdf"});

  // A folder with an accepted ending passes the checks on the name and fails only at the write. It
  // must stay empty, with no half-made file in it or beside it.
  fs::create_directory(e.dir.file("folder.pdf"));
  auto into_folder = e.save_to(e.dir.file("folder.pdf"), "x");
  EXPECT_FALSE(into_folder.ok);
  EXPECT_FALSE(into_folder.error.empty());
  auto no_folder = e.save_to(e.dir.file("missing/book.pdf"), "x");
  EXPECT_EQ(no_folder.error, "No such file or directory (os error 2)");
  EXPECT_EQ(e.names(), (std::vector<std::string>{"book.pdf", "folder.pdf"}));
  EXPECT_TRUE(fs::is_empty(e.dir.file("folder.pdf")));

  // Two saves have failed since the last good one, and neither may take its place as the file to
  // open.
  ASSERT_TRUE(e.h.call("open_export").ok);
  EXPECT_EQ(e.h.opener.opened, std::vector<std::string>{target});
}

TEST(ExportCommands, OpenExportOpensTheLatestExportOfAnyWindow) {
  Exporter e;
  EXPECT_EQ(e.h.call("open_export").error, "Nothing exported yet.");
  EXPECT_TRUE(e.h.opener.opened.empty());
  ASSERT_TRUE(e.save_to(e.dir.file("first.docx"), "1", "main").ok);
  ASSERT_TRUE(e.save_to(e.dir.file("second.epub"), "2", "book-1").ok);
  // Refused for its ending, so second.epub stays the latest export, even though "main" asks and
  // "book-1" saved it.
  EXPECT_FALSE(e.save_to(e.dir.file("third.txt"), "3", "main").ok);
  ASSERT_TRUE(e.h.call("open_export", Json::object(), "main").ok);
  EXPECT_EQ(e.h.opener.opened, std::vector<std::string>{e.dir.file("second.epub")});

  e.h.opener.fail = "no application for PDF";
  EXPECT_EQ(e.h.call("open_export").error, "Could not open file: no application for PDF");
}

TEST(ExportCommands, TheHeadlessProgramWritesARawBodyToAnEncodedPath) {
  TempDir dir;
  std::string encoded;
  for (char c : dir.path().string()) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
  encoded += "%2Fcaf%C3%A9.pdf";
  // Headless input is one line of JSON, so the bytes come as base64 and must land in the file
  // decoded. The header is written "Content-Type" here and in lower case elsewhere; both are
  // understood. The XDG folders point into the temporary folder to keep the run away from the
  // user's own data.
  auto run = testing::run_headless(
      {R"({"id": 1, "command": "save_export", "body_base64": "JVBERi0xLjQK", "headers": {"Content-Type": ")" + kOctets +
           R"(", "to": ")" + encoded + R"("}})"},
      {{"XDG_DATA_HOME", dir.file("local")},
       {"XDG_CONFIG_HOME", dir.file("config")},
       {"XDG_RUNTIME_DIR", dir.path().string()}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.answer(1).contains("ok")) << run.answer(1);
  EXPECT_EQ(file_bytes(dir.file("caf\xc3\xa9.pdf")), "%PDF-1.4\n");
}

}  // namespace
}  // namespace quirel
