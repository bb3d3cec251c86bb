/*
 * Checks the CSS rule that puts the desktop's font ahead of the generic ones, and the quoting of
 * its name.
 */
#include "gtk/face_style.h"

#include <gtest/gtest.h>

namespace quirel::gtk {
namespace {

TEST(FaceStyle, NamesTheDesktopFaceBeforeTheGenericOnes) {
  EXPECT_EQ(system_faces_style("DejaVu Sans"),
            ":root { --ui-face: \"DejaVu Sans\", system-ui, sans-serif !important; }");
  EXPECT_EQ(system_faces_style(""), ":root { --ui-face: system-ui, sans-serif !important; }");
}

// Quotes and backslashes get a backslash. Control characters become a hex code and a space;
// without that space, the "1" after `\1f` would be read as part of the code.
TEST(FaceStyle, AFamilyNameCannotEndTheRule) {
  struct Case {
    const char* family;
    const char* quoted;
  } cases[] = {
      {"Plain", "\"Plain\""},
      {"Quote\"; } body { display: none", "\"Quote\\\"; } body { display: none\""},
      {"Back\\slash", "\"Back\\\\slash\""},
      {"Line\nBreak", "\"Line\\a Break\""},
      {"Unit\x1f"
       "1",
       "\"Unit\\1f 1\""},
      {"Caf\xc3\xa9", "\"Caf\xc3\xa9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(css_string(c.family), c.quoted) << c.family;
}

}  // namespace
}  // namespace quirel::gtk
