// The progress bar: what it takes as progress, when it asks for a repaint, and what it draws -
// read back from pictures of the download window made by the cairo canvas.
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "kit/headless/snapshot.h"
#include "kit/progress.h"
#include "kit_fixture.h"
#include "png_snapshot.h"

namespace lwp::kit::testing {
namespace {

TEST(ProgressTest, TakesFractionsAndCountsAndKeepsToTheBar) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double done, total, expected;
  } cases[] = {
      {29, 100, 0.29}, {5, 100, 0.05}, {100, 100, 1}, {150, 100, 1},  // more than announced
      {-3, 100, 0},    {7, 0, 0},      {0, 0, 0},     {nan, 100, 0},  // nothing sensible
      {1, 3, 1.0 / 3},
  };
  for (const Case& c : cases) {
    Progress bar;
    bar.SetProgress(c.done, c.total);
    EXPECT_DOUBLE_EQ(bar.GetFraction(), c.expected) << c.done << " of " << c.total;
  }
  Progress bar;
  bar.SetFraction(2.5);
  EXPECT_EQ(bar.GetFraction(), 1);
  bar.SetFraction(nan);
  EXPECT_EQ(bar.GetFraction(), 0);
}

TEST(ProgressTest, LayoutAttributes) {
  Progress bar;
  EXPECT_TRUE(bar.SetAttribute(u"value", u"25"));
  EXPECT_EQ(bar.GetFraction(), 0.25);
  EXPECT_TRUE(bar.SetAttribute(u"forecolor", u"#FF2F7CF6"));
  EXPECT_EQ(bar.GetForeColor(), 0xFF2F7CF6u);
  EXPECT_TRUE(bar.SetAttribute(u"foreimage", u"file='progFore.png' corner='3,0,3,0'"));
  EXPECT_EQ(bar.GetForeImage().file, u"progFore.png");
  EXPECT_FALSE(bar.SetAttribute(u"value", u"101"));
  EXPECT_FALSE(bar.SetAttribute(u"value", u"half"));
  EXPECT_TRUE(bar.SetAttribute(u"bkimage", u"progBk.png"));  // what every control takes
}

// Counts the repaints a control asks for.
class CountingHost : public ControlHost {
 public:
  void Notify(Control&, std::u16string_view, WParam, LParam) override {}
  void ControlTextChanged(Control&) override {}
  void NeedLayout() override {}
  void NeedPaint() override { ++paints; }
  void ControlRemoved(Control&) override {}
  const FontSpec& Font(int) const override { return font; }
  Size MeasureText(const std::u16string&, const FontSpec&) override { return {}; }
  const Image* SkinImage(const std::u16string&) override { return nullptr; }
  Color DefaultTextColor() const override { return 0; }
  int paints = 0;
  FontSpec font;
};

TEST(ProgressTest, RepaintsOnlyWhenTheEdgeMovesAnEighthOfAPixel) {
  CountingHost host;
  Progress bar;
  bar.Attach(&host, nullptr);
  bar.SetPos({0, 0, 400, 6});
  // A transfer reports every few hundred bytes at times: 400 pixels for 3 MiB is 8 KiB a pixel.
  const double total = 3 << 20;
  for (double done = 0; done <= total; done += 256) bar.SetProgress(done, total);
  EXPECT_LE(host.paints, 400 * 8 + 1);
  EXPECT_GE(host.paints, 400 * 8 / 2);  // and still often enough to creep, not jump
  int before = host.paints;
  bar.SetFraction(1);  // already there
  bar.SetFraction(1 - 0.01 / 400);
  EXPECT_EQ(host.paints, before);
}

// A PNG read back, pixel by pixel (0xAARRGGBB, opaque: the snapshots have a backdrop).
struct Picture {
  explicit Picture(const std::string& path)
      : surface(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Picture() { cairo_surface_destroy(surface); }
  bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
  uint32_t at(int x, int y) const {
    cairo_surface_flush(surface);
    const auto* data = cairo_image_surface_get_data(surface);
    return *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface) +
                                              x * 4);
  }
  int blue(int x, int y) const { return int(at(x, y) & 0xFF); }
  int red(int x, int y) const { return int((at(x, y) >> 16) & 0xFF); }
  cairo_surface_t* surface;
};

class ProgressPictureTest : public KitTest {};

TEST_F(ProgressPictureTest, DownloadWindowShowsTheFillUpToTheFractionUnderTheText) {
  constexpr int kShadow = 6;  // the snapshot's margin around the window
  struct Case {
    const char* name;
    double fraction;
  } cases[] = {{"empty", 0}, {"half", 0.5 + 0.5 / 400}, {"full", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExampleWindow window(u"tipDown.xml", u"TIPDOWN");
    window.onInit = [&window, &c] {
      window.FindControl(u"labTip")->SetText(u"正在下载 WinPE 系统镜像(50%) 请稍后...");
      window.FindControl<Progress>(u"progDown")->SetFraction(c.fraction);
    };
    ASSERT_TRUE(window.Create(0, u"", 0, win::WS_EX_TOOLWINDOW_));
    window.UpdateLayout();
    const Rect bar = window.FindControl(u"progDown")->GetPos();
    const Rect label = window.FindControl(u"labTip")->GetPos();
    EXPECT_GE(bar.top, label.bottom);  // under the text
    std::string path = SnapshotDir() + "/tipDown-progress-" + c.name + ".png";
    ASSERT_TRUE(SnapshotWindow(window, path));
    Picture picture(path);
    ASSERT_TRUE(picture.ok());

    const int row = kShadow + (bar.top + bar.bottom) / 2;
    auto x = [&](int offset) { return kShadow + bar.left + offset; };
    // The fill is the skin's blue; the bare track is the window's navy seen through a faint
    // white, much less blue and greyer.
    auto filled = [&](int offset) {
      return picture.blue(x(offset), row) > 200 && picture.red(x(offset), row) < 110;
    };
    const double edge = c.fraction * bar.Width();
    for (int offset : {4, 100, 199, 201, 300, 395}) {
      EXPECT_EQ(filled(offset), offset + 1 <= edge) << "column " << offset;
    }
    if (c.fraction > 0 && c.fraction < 1) {
      // The column the edge runs through, half covered, is half-way between track and fill.
      int edgeColumn = int(edge);
      int partial = picture.blue(x(edgeColumn), row);
      EXPECT_GT(partial, picture.blue(x(edgeColumn + 1), row) + 20);
      EXPECT_LT(partial, picture.blue(x(edgeColumn - 1), row) - 20);
    }
  }
}

}  // namespace
}  // namespace lwp::kit::testing
