// Pictures of the four windows through the cairo canvas: the file is a PNG of the window plus
// its shadow margin, the round corners let the backdrop through, and the title band, the
// combo's text and the button faces are where the layouts put them.
#include <cairo.h>

#include <cstdlib>
#include <filesystem>

#include "kit/headless/snapshot.h"
#include "kit_fixture.h"
#include "png_snapshot.h"
#include "text/wide.h"

namespace lwp::kit::testing {
namespace {

bool Bluish(uint32_t c) {
  int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  return b > 200 && r < 100 && g > 90 && g < 170;
}

class SnapshotTest : public KitTest {};

TEST_F(SnapshotTest, MainWindowWithShadowCornersAndFilledCombos) {
  ExampleWindow main(u"main.xml", u"localWinPE");
  main.onInit = [&main] {
    main.FindControl<Combo>(u"localDiskCombo")->AddItem(u"HD0:SSD512 (476GB) UEFI+GPT", 25);
    main.FindControl<Combo>(u"localDiskCombo")->SelectItem(0);
    main.FindControl<Combo>(u"sysPartCombo")->AddItem(u"3:本地磁盘(C:\\)(475.31GB)NTFS", 25);
    main.FindControl<Combo>(u"sysPartCombo")->SelectItem(0);
    main.FindControl<Combo>(u"bootPartCombo")->AddItem(u"1:ESP(Z:\\)(100.00MB)FAT32", 25);
    main.FindControl<Combo>(u"bootPartCombo")->SelectItem(0);
    main.FindControl(u"labSys")->SetText(u"Windows 10 Pro 10.0 19045");
  };
  ASSERT_TRUE(
      main.Create(0, u"本地WINPE安装程序", win::WS_OVERLAPPEDWINDOW_, win::WS_EX_WINDOWEDGE_));
  std::string path = SnapshotDir() + "/main.png";
  ASSERT_TRUE(SnapshotWindow(main, path));

  Png png(path);
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png.width(), 443 + 2 * 6);
  EXPECT_EQ(png.height(), 337 + 2 * 6);
  SnapshotOptions defaults;
  // The window's top-left corner is rounded away: the backdrop shows (shadow barely tints it).
  uint32_t corner = png.at(6, 6);
  EXPECT_NEAR(int(corner & 0xFF), int(defaults.backdrop & 0xFF), 12);
  EXPECT_TRUE(Bluish(png.at(6 + 200, 6 + 20))) << std::hex << png.at(206, 26);
  // Body is white between the rows; a combo's face is white with its text in grey.
  EXPECT_EQ(png.at(6 + 400, 6 + 100) & 0xFFFFFF, 0xFFFFFFu);
  bool textInCombo = false;
  Rect combo = main.FindControl(u"localDiskCombo")->GetPos();
  for (int x = combo.left + 6; x < combo.left + 60 && !textInCombo; ++x) {
    uint32_t c = png.at(6 + x, 6 + combo.top + 15);
    textInCombo = ((c >> 8) & 0xFF) < 0xC0;
  }
  EXPECT_TRUE(textInCombo);
}

TEST_F(SnapshotTest, DialogsAndDownloadWindow) {
  struct Case {
    const char16_t* file;
    const char16_t* text;
    Size client;
  } cases[] = {
      {u"tip.xml", u"请您确认:引导盘:Z:\\ 系统盘:C:\\", {413, 286}},
      {u"tipYes.xml", u"下次重启电脑将会自动进入WINPE系统", {413, 286}},
      {u"tipDown.xml", u"正在下载 WINPE(28%) 请稍后...", {443, 337}},
  };
  for (const Case& c : cases) {
    ExampleWindow window(c.file, u"Dialog");
    window.onInit = [&window, &c] { window.FindControl(u"labTip")->SetText(c.text); };
    ASSERT_TRUE(window.Create(0, u"", 0, win::WS_EX_TOOLWINDOW_));
    std::string name = std::filesystem::path(ToUtf8(c.file)).stem().string();
    std::string path = SnapshotDir() + "/" + name + ".png";
    ASSERT_TRUE(SnapshotWindow(window, path)) << name;
    Png png(path);
    ASSERT_TRUE(png.ok()) << name;
    EXPECT_EQ(png.width(), c.client.cx + 12) << name;
    EXPECT_EQ(png.height(), c.client.cy + 12) << name;
  }
}

}  // namespace
}  // namespace lwp::kit::testing
