#include "gtk/dialog_rules.h"

#include <gtest/gtest.h>

namespace quirel {
namespace {

TEST(DialogRules, ABareSaveNameGetsTheFilterExtension) {
  const std::vector<std::string> proof = {"proof"};
  EXPECT_EQ(gtk::with_filter_extension("/out/Copy", proof), "/out/Copy.proof");
  EXPECT_EQ(gtk::with_filter_extension("/out/.hidden", proof), "/out/.hidden.proof");
  EXPECT_EQ(gtk::with_filter_extension("/out/Copy.PROOF", proof), "/out/Copy.PROOF");
  EXPECT_EQ(gtk::with_filter_extension("/out/Copy.txt", proof), "/out/Copy.txt");
  EXPECT_EQ(gtk::with_filter_extension("/out.d/Copy", proof), "/out.d/Copy.proof");
  EXPECT_EQ(gtk::with_filter_extension("/out/Copy", {}), "/out/Copy");
  EXPECT_EQ(gtk::with_filter_extension("/out/Copy", {"*"}), "/out/Copy");
}

TEST(DialogRules, FilterPatternsIgnoreLetterCase) {
  EXPECT_EQ(gtk::any_case_pattern("pdf"), "*.[pP][dD][fF]");
  EXPECT_EQ(gtk::any_case_pattern("Mp3"), "*.[mM][pP]3");
  EXPECT_EQ(gtk::any_case_pattern("a[b"), "*.[aA]\\[[bB]");
}

}  // namespace
}  // namespace quirel
