// Reading layouts and placing their controls: the skin's six layouts read cleanly, the main
// window's rows, fixed sizes and flexible gaps land where the window description puts them,
// and faulty layout text is reported instead of silently accepted.
#include "kit/window_layout.h"
#include "kit_fixture.h"
#include "text/wide.h"

namespace lwp::kit::testing {
namespace {

class LayoutTest : public KitTest {};

TEST_F(LayoutTest, EverySkinLayoutReadsWithoutProblems) {
  for (const char16_t* file :
       {u"main.xml", u"tip.xml", u"tipYes.xml", u"tipDown.xml", u"dialog.xml", u"item.xml"}) {
    auto bytes = Skin()->Read(file);
    ASSERT_TRUE(bytes) << ToUtf8(file);
    std::vector<std::u16string> problems;
    auto layout = ReadLayout(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &problems);
    ASSERT_TRUE(layout) << ToUtf8(file);
    for (const auto& p : problems) ADD_FAILURE() << ToUtf8(file) << ": " << ToUtf8(p);
  }
}

TEST_F(LayoutTest, MainWindowGeometry) {
  ExampleWindow main(u"main.xml", u"localWinPE");
  ASSERT_TRUE(main.Create(0, u"本地WINPE安装程序", win::WS_OVERLAPPEDWINDOW_, 0));
  main.UpdateLayout();
  EXPECT_EQ(main.GetClientSize(), (Size{443, 337}));
  const WindowLayout& layout = *main.GetLayout();
  EXPECT_EQ(layout.minSize, (Size{443, 337}));
  EXPECT_EQ(layout.maxSize, (Size{443, 337}));
  EXPECT_EQ(layout.roundCorner, (Size{12, 12}));
  EXPECT_EQ(layout.shadow.size, (Size{6, 6}));
  EXPECT_EQ(layout.shadow.darkness, 20);
  EXPECT_EQ(main.Font(-1).size, 14);
  EXPECT_TRUE(main.Font(5).bold);
  EXPECT_EQ(main.Font(2).face, u"微软雅黑");

  struct Expected {
    const char16_t* name;
    Rect pos;
  } expected[] = {
      {u"minbtn", {363, 0, 403, 40}},
      {u"closebtn", {403, 0, 443, 40}},
      // Title 40, headline 50, then rows of padding 16 and height 30 starting at x 20: a
      // 93-wide caption, a 10-pixel gap, then the 300-wide combo.
      {u"localDiskCombo", {123, 106, 423, 136}},
      {u"sysPartCombo", {123, 152, 423, 182}},
      {u"bootPartCombo", {123, 198, 423, 228}},
      // The label has no text yet, so no width.
      {u"labSys", {123, 244, 123, 274}},
      // Flexible gaps on both sides centre the 130-wide button in the window.
      {u"btnConfirm", {156, 290, 286, 332}},
  };
  for (const auto& e : expected) {
    Control* c = main.FindControl(e.name);
    ASSERT_NE(c, nullptr) << ToUtf8(e.name);
    EXPECT_EQ(c->GetPos(), e.pos) << ToUtf8(e.name);
  }
  Rect button = main.FindControl(u"btnConfirm")->GetPos();
  EXPECT_LE(std::abs((button.left + button.right) - 443), 1);
}

TEST_F(LayoutTest, LabelWidthFollowsItsText) {
  ExampleWindow main(u"main.xml", u"localWinPE");
  ASSERT_TRUE(main.Create(0, u"", win::WS_OVERLAPPEDWINDOW_, 0));
  Control* label = main.FindControl(u"labSys");
  label->SetText(u"Windows 10 Pro 10.0 19045");
  main.UpdateLayout();
  int width = backend.MeasureText(label->GetText(), main.Font(2)).cx;
  EXPECT_GT(width, 100);
  EXPECT_EQ(label->GetPos().Width(), width);
  EXPECT_EQ(label->GetPos().left, 123);
}

TEST_F(LayoutTest, DialogGeometry) {
  struct Expected {
    const char16_t* file;
    const char16_t* name;
    Rect pos;
  } expected[] = {
      // The close button keeps its 40x40 and sits 5 pixels down, as its padding says.
      {u"tip.xml", u"closebtn", {373, 5, 413, 45}},
      // The middle row fills what the title, button row and bottom gap leave.
      {u"tip.xml", u"labTip", {132, 110, 398, 239}},
      // Three equal flexible gaps around two 130-wide buttons.
      {u"tip.xml", u"btnCancel", {51, 239, 181, 281}},
      {u"tip.xml", u"btnConfirm", {232, 239, 362, 281}},
      {u"tipYes.xml", u"labTip", {25, 110, 398, 239}},
      {u"tipYes.xml", u"btnConfirm", {141, 239, 271, 281}},
      {u"tipDown.xml", u"labTip", {15, 150, 415, 185}},
      // The progress bar sits under the status line, as wide as it.
      {u"tipDown.xml", u"progDown", {15, 199, 415, 205}},
  };
  for (const auto& e : expected) {
    ExampleWindow w(e.file, u"Dialog");
    ASSERT_TRUE(w.Create(0, u"", 0, win::WS_EX_TOOLWINDOW_)) << ToUtf8(e.file);
    w.UpdateLayout();
    Control* c = w.FindControl(e.name);
    ASSERT_NE(c, nullptr) << ToUtf8(e.file) << " " << ToUtf8(e.name);
    EXPECT_EQ(c->GetPos(), e.pos) << ToUtf8(e.file) << " " << ToUtf8(e.name);
  }
}

TEST_F(LayoutTest, DragAreaIsTheWindowOutsideItsButtons) {
  ExampleWindow main(u"main.xml", u"localWinPE");
  ASSERT_TRUE(main.Create(0, u"", win::WS_OVERLAPPEDWINDOW_, 0));
  EXPECT_EQ(main.HitTest({200, 20}), win::HTCAPTION_);  // title text
  EXPECT_EQ(main.HitTest({40, 120}), win::HTCAPTION_);  // a row caption
  EXPECT_EQ(main.HitTest({420, 20}), win::HTCLIENT_);   // close button
  EXPECT_EQ(main.HitTest({200, 120}), win::HTCLIENT_);  // combo
  ExampleWindow down(u"tipDown.xml", u"TIPDOWN");
  ASSERT_TRUE(down.Create(0, u"", 0, 0));
  EXPECT_EQ(down.HitTest({200, 20}), win::HTCLIENT_);  // no drag area at all
}

TEST(LayoutReaderTest, FaultyTextIsReported) {
  std::vector<std::u16string> problems;
  auto layout = ReadLayout(R"(<Window size="100,50" colour="red">
      <VerticalLayout><Label padding="a,b"/><Widget/><Button width="-3"/></VerticalLayout>
      </Window>)",
                           &problems);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->size, (Size{100, 50}));
  std::vector<std::u16string> expected = {u"Window colour=\"red\"", u"Label padding=\"a,b\"",
                                          u"unknown element Widget", u"Button width=\"-3\""};
  EXPECT_EQ(problems, expected);

  for (const char* broken : {"<Window size=\"1,1\"><VerticalLayout></Window>",
                             "<Dialog><VerticalLayout/></Dialog>", "<Window size=\"1,1\"/>", ""}) {
    EXPECT_FALSE(ReadLayout(broken)) << broken;
  }
}

TEST(LayoutReaderTest, FlexibleChildrenShareTheRestAndTheLastTakesTheOddPixels) {
  auto layout = ReadLayout(R"(<Window size="100,10">
      <HorizontalLayout childpadding="2">
        <Control name="a"/><Control name="b" width="30" padding="3,0,4"/><Control name="c"/>
      </HorizontalLayout></Window>)");
  ASSERT_TRUE(layout);
  layout->root->SetPos({0, 0, 100, 10});
  // 100 - 30 - 7 (padding) - 4 (two child gaps) = 59 for two flexible children: 29 and 30.
  EXPECT_EQ(layout->root->FindByName(u"a")->GetPos(), (Rect{0, 0, 29, 10}));
  EXPECT_EQ(layout->root->FindByName(u"b")->GetPos(), (Rect{34, 0, 64, 10}));
  EXPECT_EQ(layout->root->FindByName(u"c")->GetPos(), (Rect{70, 0, 100, 10}));
}

}  // namespace
}  // namespace lwp::kit::testing
