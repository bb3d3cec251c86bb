#include <gtest/gtest.h>

#ifdef QUIREL_HAS_PAGES
#include <string_view>

#include "pages/pages.h"

namespace quirel::platform {
namespace {

TEST(PackedPages, CarryTheWriterPageAndItsEntryModule) {
  const PackedPage* index = find_page("index.html");
  ASSERT_NE(index, nullptr);
  std::string_view html(reinterpret_cast<const char*>(index->data), index->size);
  EXPECT_NE(html.find("<title>Quirel Writer</title>"), std::string_view::npos);
  // The prose face travels with the pages.
  EXPECT_NE(find_page("fonts/newsreader-roman-latin.woff2"), nullptr);
  EXPECT_NE(find_page("fonts/quirel-pro.ttf"), nullptr);
  EXPECT_EQ(page_content_type("fonts/quirel-pro.ttf"), "font/ttf");
  ASSERT_NE(find_page("shell.js"), nullptr);
  EXPECT_EQ(find_page("nowhere.html"), nullptr);
  EXPECT_EQ(page_content_type("a/b.js"), "text/javascript; charset=utf-8");
  // The lore drawings travel with the pages too, medallions as WebP.
  EXPECT_NE(find_page("lore/art/items/item-weapon-sword.svg"), nullptr);
  ASSERT_NE(find_page("lore/art/lore-worlds.webp"), nullptr);
  EXPECT_EQ(page_content_type("lore/art/lore-worlds.webp"), "image/webp");
}

}  // namespace
}  // namespace quirel::platform
#endif
