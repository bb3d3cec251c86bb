#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/text.h"

namespace quirel {
namespace {

// Lines of a recent-books list, Lore ids and dictionary words come from
// outside: only real Unicode white space is trimmed, and bytes that merely
// look like a space once decoded loosely stay.
TEST(Text, TrimsUnicodeWhiteSpaceAndKeepsWhatIsNotUtf8) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  word\t\n", "word"},
      {"\xC2\xA0\xE3\x80\x80word\xE2\x80\xA8", "word"},      // no-break space, ideographic space, line separator
      {"\xC0\xA0word\xC0\xA0", "\xC0\xA0word\xC0\xA0"},      // an overlong space is no space
      {"\xE0\x80\xA0word", "\xE0\x80\xA0word"},              // nor a three-byte one
      {" word \xE3\x80", "word \xE3\x80"},                   // a character cut short stops the trim
      {"\xED\xA0\x80 ", "\xED\xA0\x80"},                     // a surrogate is kept, the space after it goes
      {" \xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},
      {"   ", ""},
  };
  for (const auto& [given, trimmed] : cases) EXPECT_EQ(trim_white_space(given), trimmed) << given;
}

TEST(Text, DecodesWellFormedUtf8Only) {
  EXPECT_TRUE(valid_utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"));
  for (const char* bad : {"\xC0\xA0", "\xE0\x80\xA0", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xFF"}) {
    EXPECT_FALSE(valid_utf8(bad)) << bad;
  }
  EXPECT_EQ(decode_utf8("\xE2\x82\xAC", 0).c, U'\u20AC');
  EXPECT_EQ(decode_utf8("\xE2\x82\xAC", 0).bytes, 3u);
  EXPECT_EQ(decode_utf8("\xE2\x82", 0).bytes, 1u);
}

}  // namespace
}  // namespace quirel
