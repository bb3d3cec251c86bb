/*
 * Checks how errors become the text a reader sees, and how JSON is parsed and written in compact
 * form.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "base/error.h"
#include "base/json_text.h"

namespace quirel {
namespace {

// System errors carry their number after the text. A Windows code is shown as eight hex digits in
// brackets, or alone without brackets when there is no text.
TEST(ErrorText, EachCaseShowsItsOwnText) {
  EXPECT_EQ(error_text(Error::message("")), "");
  EXPECT_EQ(error_text(Error::message("No book open.")), "No book open.");
  EXPECT_EQ(error_text(Error::io(ENOENT)), "No such file or directory (os error 2)");
  EXPECT_EQ(error_text(Error::io_text("stream closed")), "stream closed");
  EXPECT_EQ(error_text(Error::windows(0x80070005u, "Access is denied.")), "Access is denied. (0x80070005)");
  EXPECT_EQ(error_text(Error::windows(0x80004005u, "")), "0x80004005");
  EXPECT_EQ(error_text(Error::sqlite("database is locked")), "database is locked");
}

// The value is missing on the second line of the input. The library's own "[json.exception" prefix
// must not reach the reader.
TEST(ErrorText, JsonReaderFaultNamesLineAndColumn) {
  auto bad = parse_json("{\n  \"a\": ,\n}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), Error::Kind::Json);
  EXPECT_NE(bad.error().text().find(" at line 2 column "), std::string::npos) << bad.error().text();
  EXPECT_EQ(bad.error().text().find("[json.exception"), std::string::npos);
}

TEST(CompactJson, SortsKeysAndKeepsNoSpaces) {
  auto v = parse_json(R"({"to": 3, "from": 1, "type": "em"})");
  ASSERT_TRUE(v);
  EXPECT_EQ(compact_json(*v), R"({"from":1,"to":3,"type":"em"})");
}

}  // namespace
}  // namespace quirel
