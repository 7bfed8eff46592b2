// Windows on screens of more than 96 DPI: the layout's lengths are scaled once as the window is
// built, so the window, its controls, its hit areas, its shadow and its text all grow by the
// screen's factor, and nine-grid images keep their corners in proportion.
#include <cairo.h>

#include <cstdlib>
#include <filesystem>

#include "kit/dpi.h"
#include "kit/headless/snapshot.h"
#include "kit/nine_grid.h"
#include "kit/progress.h"
#include "kit_fixture.h"
#include "png_snapshot.h"

namespace lwp::kit::testing {
namespace {

TEST(DpiScaleTest, RoundsToTheNearestPixelAndKeepsTheDpiInWindowsRange) {
  struct Case {
    int dpi;
    int value;
    int pixels;
  } cases[] = {
      {96, 443, 443},
      {120, 443, 554},  // 553.75
      {144, 443, 665},
      {144, 337, 506},  // halves go away from zero
      {144, 1, 2},
      {144, -1, -2},
      {144, -3, -5},
      {192, 6, 12},
      {192, 0, 0},
      {0, 443, 443},
      {-144, 443, 443},  // no answer from the screen: 100 %
      {10000, 10, 50},   // past 500 %: 500 %
      {480, 999999999, 1 << 24},
      {480, -999999999, -(1 << 24)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DpiScale(c.dpi).Length(c.value), c.pixels) << c.dpi << " DPI, " << c.value;
  }
  EXPECT_EQ(DpiScale(0).Dpi(), kBaseDpi);
  EXPECT_EQ(DpiScale(100000).Dpi(), kMaxDpi);
  EXPECT_TRUE(DpiScale(96).IsIdentity());
}

TEST(NineGridTest, CornersKeepTheirSourcePixelsAndTakeTheirDrawnSize) {
  struct Case {
    const char* what;
    Rect dest, source, corners, destCorners;
    NineGrid want;
  } cases[] = {
      {"96 DPI: the same corners on both sides",
       {0, 0, 400, 35},
       {0, 0, 60, 35},
       {10, 2, 10, 2},
       {10, 2, 10, 2},
       {{0, 10, 50, 60}, {0, 2, 33, 35}, {0, 10, 390, 400}, {0, 2, 33, 35}}},
      {"200 %: the drawn corners are twice as wide, the source's the same",
       {0, 0, 800, 70},
       {0, 0, 60, 35},
       {10, 2, 10, 2},
       {20, 4, 20, 4},
       {{0, 10, 50, 60}, {0, 2, 33, 35}, {0, 20, 780, 800}, {0, 4, 66, 70}}},
      {"a destination narrower than its corners shares it in halves",
       {0, 0, 6, 12},
       {0, 0, 24, 6},
       {3, 0, 3, 0},
       {6, 0, 6, 0},
       {{0, 3, 21, 24}, {0, 0, 6, 6}, {0, 3, 3, 6}, {0, 0, 12, 12}}},
      {"corners past the source are cut to it; one it has no pixels for is not drawn",
       {0, 0, 100, 100},
       {0, 0, 8, 8},
       {12, 0, 4, 0},
       {24, 0, 8, 0},
       {{0, 8, 8, 8}, {0, 0, 8, 8}, {0, 24, 100, 100}, {0, 0, 100, 100}}},
      {"negative corners count as none",
       {0, 0, 100, 50},
       {0, 0, 20, 20},
       {-5, 0, 0, 0},
       {-10, 0, 0, 0},
       {{0, 0, 20, 20}, {0, 0, 20, 20}, {0, 0, 100, 100}, {0, 0, 50, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NineGrid got = SplitNineGrid(c.dest, c.source, c.corners, c.destCorners);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(got.sx[i], c.want.sx[i]) << "sx " << i;
      EXPECT_EQ(got.sy[i], c.want.sy[i]) << "sy " << i;
      EXPECT_EQ(got.dx[i], c.want.dx[i]) << "dx " << i;
      EXPECT_EQ(got.dy[i], c.want.dy[i]) << "dy " << i;
    }
  }
}

// The box around the grey text's pixels in `area` (window coordinates): darker than the white
// it is drawn on and as grey as the text, so the blue band's edge above is left out.
Rect InkBox(const Png& png, int margin, const Rect& area) {
  Rect box{area.right, area.bottom, area.left, area.top};
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      const uint32_t c = png.at(margin + x, margin + y);
      const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      if (g >= 0xC0 || std::abs(r - b) > 24)
        continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
             std::max(box.bottom, y + 1)};
    }
  }
  return box;
}

class DpiWindowTest : public KitTest {};

TEST_F(DpiWindowTest, MainWindowGrowsWithTheScreenAndDrawsItsTextLarger) {
  // The prompt under the title band: grey text on white, as wide as the window allows.
  constexpr char16_t kPrompt[] = u"WINPE安装工具即将在以下分区写入引导文件请您确认";
  struct Measured {
    Size client;
    Rect confirm;
    Rect ink;
  };
  std::map<int, Measured> at;
  for (int dpi : {96, 144, 192}) {
    SCOPED_TRACE(dpi);
    backend.SetDpi(dpi);
    const DpiScale scale(dpi);
    ExampleWindow main(u"main.xml", u"localWinPE");
    ASSERT_TRUE(main.Create(0, u"本地WINPE安装程序", win::WS_OVERLAPPEDWINDOW_, 0));
    main.UpdateLayout();
    Measured& m = at[dpi];
    m.client = main.GetClientSize();
    EXPECT_EQ(m.client, scale.Of(Size{443, 337}));
    EXPECT_EQ(main.Font(2).size, scale.Length(16));
    m.confirm = main.FindControl(u"btnConfirm")->GetPos();

    // Hit areas follow: the close button's middle at 96 DPI, scaled, is the close button; the
    // title band beside the logo drags the window.
    EXPECT_EQ(main.ControlAt({scale.Length(423), scale.Length(20)}), main.FindControl(u"closebtn"));
    EXPECT_EQ(main.HitTest({scale.Length(200), scale.Length(20)}), win::HTCAPTION_);

    const std::string path = SnapshotDir() + "/main-" + std::to_string(dpi) + "dpi.png";
    ASSERT_TRUE(SnapshotWindow(main, path));
    Png png(path);
    ASSERT_TRUE(png.ok());
    const int margin = scale.Length(6);  // the shadow grows too
    EXPECT_EQ(png.width(), m.client.cx + 2 * margin);
    EXPECT_EQ(png.height(), m.client.cy + 2 * margin);
    Control* prompt = nullptr;
    main.GetRoot()->ForEach([&](Control& c) {
      if (c.GetText() == kPrompt)
        prompt = &c;
    });
    ASSERT_NE(prompt, nullptr);
    m.ink = InkBox(png, margin, prompt->GetPos());
    EXPECT_FALSE(m.ink.IsEmpty());
  }
  for (int dpi : {144, 192}) {
    SCOPED_TRACE(dpi);
    const double factor = dpi / 96.0;
    // Controls land where the 96-DPI layout put them, times the factor (to a pixel or two of
    // rounding across the rows above).
    const Rect& small = at[96].confirm;
    const Rect& large = at[dpi].confirm;
    EXPECT_NEAR(large.left, small.left * factor, 2);
    EXPECT_NEAR(large.top, small.top * factor, 2);
    EXPECT_NEAR(large.Width(), small.Width() * factor, 1);
    EXPECT_NEAR(large.Height(), small.Height() * factor, 1);
    // The text itself is drawn at the larger size: its ink is as much wider and taller (within
    // what hinting moves at each size), not the 96-DPI text in a larger window.
    EXPECT_NEAR(at[dpi].ink.Width(), at[96].ink.Width() * factor,
                at[96].ink.Width() * factor * 0.06);
    EXPECT_NEAR(at[dpi].ink.Height(), at[96].ink.Height() * factor,
                at[96].ink.Height() * factor * 0.15);
  }
}

TEST_F(DpiWindowTest, DownloadWindowBarAndItemsScaleWithTheirWindow) {
  backend.SetDpi(192);
  ExampleWindow down(u"tipDown.xml", u"TIPDOWN");
  ExampleWindow main(u"main.xml", u"localWinPE");
  ASSERT_TRUE(down.Create(0, u"", 0, win::WS_EX_TOOLWINDOW_));
  ASSERT_TRUE(main.Create(0, u"", 0, 0));
  down.UpdateLayout();
  // The 400 x 6 bar 14 under a 35-high label that sits 150 down: all of it twice as large.
  auto* bar = down.FindControl<Progress>(u"progDown");
  EXPECT_EQ(bar->GetPos(), (Rect{30, 398, 830, 410}));
  // Its pill ends are drawn 6 pixels wide from 3 of the bitmap's.
  EXPECT_EQ(bar->GetForeImage().corners, (Rect{3, 0, 3, 0}));
  EXPECT_EQ(bar->GetForeImage().destCorners, (Rect{6, 0, 6, 0}));
  // A combo item's height is given in layout units, as the layout's own lengths are.
  auto* combo = main.FindControl<Combo>(u"localDiskCombo");
  EXPECT_EQ(combo->AddItem(u"HD0", 25)->GetFixedHeight(), 50);
  // A window built after the screen changed takes the new DPI; the built one keeps its own.
  backend.SetDpi(96);
  ExampleWindow later(u"tipDown.xml", u"TIPDOWN");
  ASSERT_TRUE(later.Create(0, u"", 0, win::WS_EX_TOOLWINDOW_));
  EXPECT_EQ(later.GetClientSize(), (Size{443, 337}));
  EXPECT_EQ(down.GetClientSize(), (Size{886, 674}));
}

}  // namespace
}  // namespace lwp::kit::testing
