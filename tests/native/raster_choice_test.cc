/*
 * Tabulates when gl_is_software reports software rendering, given the text of a setting, null when
 * unset, and a list of device entries.
 */
#include "gtk/raster_choice.h"

#include <gtest/gtest.h>

namespace quirel::gtk {
namespace {

TEST(RasterChoice, SoftwareGlIsNoRenderNodeOrMesaToldSo) {
  const std::vector<std::string> gpu{"card0", "renderD128"};
  const std::vector<std::string> card_only{"card0"};
  const std::vector<std::string> none;
  // dri only refers to the vectors above, which outlive the table. With renderD128 present, "1"
  // and "true" still mean software, while "0", "false", "no" and empty text do not.
  struct Case {
    const char* always_software;
    const std::vector<std::string>& dri;
    bool software;
  } cases[] = {
      {nullptr, gpu, false}, {nullptr, card_only, true}, {nullptr, none, true}, {"1", gpu, true}, {"true", gpu, true},
      {"0", gpu, false},     {"false", gpu, false},      {"no", gpu, false},    {"", gpu, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gl_is_software(c.always_software, c.dri), c.software)
        << (c.always_software ? c.always_software : "(unset)") << " with " << c.dri.size() << " entries";
}

}  // namespace
}  // namespace quirel::gtk
