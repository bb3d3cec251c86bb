/*
 * Checks the rules between a page's request for a file dialog and the dialog itself: completing a
 * typed save name, building filter patterns that ignore letter case, and reading the page's JSON
 * options into a DialogRequest. The functions are called directly with plain values, so no window
 * or display takes part.
 */
#include "gtk/dialog_rules.h"

#include <gtest/gtest.h>

namespace quirel {
namespace {

// An extension is added only when the last path part has none. A leading dot does not count as
// one, nor does a dot in a folder name, and an extension the writer typed is kept even if the
// filter differs. With no filter, or with "*", there is nothing to add.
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

// Each letter becomes a set of its two cases and digits stay as they are. A "[" in the extension
// is escaped, since it would otherwise open a set of its own.
TEST(DialogRules, FilterPatternsIgnoreLetterCase) {
  EXPECT_EQ(gtk::any_case_pattern("pdf"), "*.[pP][dD][fF]");
  EXPECT_EQ(gtk::any_case_pattern("Mp3"), "*.[mM][pP]3");
  EXPECT_EQ(gtk::any_case_pattern("a[b"), "*.[aA]\\[[bB]");
}

TEST(DialogRules, ThePagesOptionsAreReadByKind) {
  using Json = nlohmann::json;
  // `refused` holds the status of the refusal. For refused cases `kind` and `multiple` are only
  // filler and are not compared.
  struct Case {
    std::string op;
    Json args;
    int refused;  // 0: accepted
    platform::DialogKind kind;
    bool multiple;
  };
  using platform::DialogKind;
  const Case cases[] = {
      {"open-dialog", Json::object(), 0, DialogKind::Open, false},
      {"open-dialog", {{"multiple", true}, {"directory", true}}, 0, DialogKind::Folder, true},
      {"save-dialog", {{"directory", true}}, 0, DialogKind::Save, false},
      // A flag of another kind is off; it must not end the program.
      {"open-dialog", {{"multiple", 1}, {"directory", "yes"}}, 0, DialogKind::Open, false},
      {"open-dialog", {{"multiple", nullptr}, {"directory", Json::array()}}, 0, DialogKind::Open, false},
      {"open-dialog", {{"title", 3}}, 400, DialogKind::Open, false},
      {"save-dialog", {{"filters", {{{"name", "Book"}, {"extensions", {1}}}}}}, 400, DialogKind::Save, false},
      {"print-dialog", Json::object(), 404, DialogKind::Open, false},
  };
  for (const Case& c : cases) {
    platform::DialogRequest request;
    bool multiple = false;
    std::optional<gtk::DialogRefusal> refused;
    // The JSON library throws when a value is read as the wrong type, so reading a flag such as
    // `"directory": "yes"` must not let that escape. A wrong type in the title or the filters is
    // refused with 400 instead.
    ASSERT_NO_THROW(refused = gtk::read_dialog_options(c.op, c.args, request, multiple)) << c.args;
    EXPECT_EQ(refused ? refused->status : 0, c.refused) << c.op << " " << c.args;
    if (refused) continue;
    EXPECT_EQ(request.kind, c.kind) << c.args;
    EXPECT_EQ(multiple, c.multiple) << c.args;
  }
}

TEST(DialogRules, TitleStartAndFiltersReachTheRequest) {
  platform::DialogRequest request;
  bool multiple = false;
  nlohmann::json args = {{"title", "Open book"},
                         {"defaultPath", "/books"},
                         {"filters", {{{"name", "Quirel book"}, {"extensions", {"quirel"}}}}}};
  // The function returns a refusal or nothing, so false means the options were accepted.
  ASSERT_FALSE(gtk::read_dialog_options("open-dialog", args, request, multiple));
  EXPECT_EQ(request.title, "Open book");
  EXPECT_EQ(request.default_path, "/books");
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].name, "Quirel book");
  EXPECT_EQ(request.filters[0].extensions, std::vector<std::string>{"quirel"});
}

}  // namespace
}  // namespace quirel
