// The skin's pictures fit its layouts: every image a layout names is in the archive, decodes,
// and holds the part of it the layout draws; the program icon has its four sizes.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "kit/headless/cairo_canvas.h"
#include "kit/layouts.h"
#include "kit/progress.h"
#include "kit_fixture.h"
#include "text/wide.h"

namespace lwp::kit::testing {
namespace {

class SkinImagesTest : public KitTest {};

TEST_F(SkinImagesTest, EveryImageALayoutNamesIsThereAndLargeEnough) {
  int checked = 0;
  for (const char16_t* file :
       {u"main.xml", u"tip.xml", u"tipYes.xml", u"tipDown.xml", u"dialog.xml", u"item.xml"}) {
    auto bytes = Skin()->Read(file);
    ASSERT_TRUE(bytes);
    auto layout = ReadLayout(std::string(bytes->begin(), bytes->end()));
    ASSERT_TRUE(layout);
    std::vector<ImageRef> refs;
    if (!layout->scrollBar.thumb.IsEmpty())
      refs.push_back(layout->scrollBar.thumb);
    layout->root->ForEach([&refs](Control& c) {
      refs.push_back(c.GetBkImage());
      if (auto* b = dynamic_cast<Button*>(&c)) {
        refs.push_back(b->GetNormalImage());
        refs.push_back(b->GetHotImage());
      }
      if (auto* combo = dynamic_cast<Combo*>(&c))
        refs.push_back(combo->GetArrowImage());
      if (auto* bar = dynamic_cast<Progress*>(&c))
        refs.push_back(bar->GetForeImage());
    });
    for (const ImageRef& ref : refs) {
      if (ref.IsEmpty())
        continue;
      auto png = Skin()->Read(ref.file);
      ASSERT_TRUE(png) << ToUtf8(file) << ": " << ToUtf8(ref.file);
      auto image = DecodePng(*png);
      ASSERT_TRUE(image) << ToUtf8(ref.file);
      EXPECT_LE(ref.source.right, image->Width()) << ToUtf8(ref.file);
      EXPECT_LE(ref.source.bottom, image->Height()) << ToUtf8(ref.file);
      // A nine-grid needs room for its corners.
      EXPECT_GT(image->Width(), ref.corners.left + ref.corners.right) << ToUtf8(ref.file);
      EXPECT_GT(image->Height(), ref.corners.top + ref.corners.bottom) << ToUtf8(ref.file);
      ++checked;
    }
  }
  EXPECT_GT(checked, 20);
}

TEST(SkinIconTest, IconGroupHoldsFourSquareSizes) {
  std::ifstream in(LWP_SKIN_ICON_PATH, std::ios::binary);
  ASSERT_TRUE(in) << LWP_SKIN_ICON_PATH;
  std::vector<uint8_t> ico((std::istreambuf_iterator<char>(in)), {});
  auto u16 = [&](size_t at) { return ico[at] | (ico[at + 1] << 8); };
  auto u32 = [&](size_t at) { return uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16); };
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(u16(0), 0);
  EXPECT_EQ(u16(2), 1);  // icon, not cursor
  ASSERT_EQ(u16(4), 4);
  const int sizes[] = {16, 32, 48, 256};
  for (int i = 0; i < 4; ++i) {
    size_t entry = 6 + 16 * i;
    EXPECT_EQ(ico[entry] == 0 ? 256 : ico[entry], sizes[i]);
    EXPECT_EQ(ico[entry], ico[entry + 1]);
    EXPECT_EQ(u16(entry + 6), 32);  // bits per pixel
    uint32_t length = u32(entry + 8);
    uint32_t offset = u32(entry + 12);
    ASSERT_LE(size_t(offset) + length, ico.size());
    if (sizes[i] == 256) {
      EXPECT_EQ(std::string(ico.begin() + offset + 1, ico.begin() + offset + 4), "PNG");
    } else {
      // A bitmap: header, 32-bit colours, then the 1-bit mask, twice the height in the header.
      int n = sizes[i];
      EXPECT_EQ(u32(offset), 40u);
      EXPECT_EQ(u32(offset + 4), uint32_t(n));
      EXPECT_EQ(u32(offset + 8), uint32_t(2 * n));
      EXPECT_EQ(length, 40u + n * n * 4 + n * ((n + 31) / 32 * 4));
    }
  }
}

}  // namespace
}  // namespace lwp::kit::testing
