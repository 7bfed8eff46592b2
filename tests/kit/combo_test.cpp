// The combo's selection rules and its "itemselect" notification.
#include "kit_fixture.h"

namespace lwp::kit::testing {
namespace {

class ComboTest : public KitTest {};

TEST_F(ComboTest, SelectionRules) {
  ExampleWindow main(u"main.xml", u"localWinPE");
  std::vector<std::pair<int, int>> selects;  // (new, old) of each itemselect
  main.Bind(u"localDiskCombo", u"itemselect",
            [&selects](Notification& n) { selects.emplace_back(int(n.wParam), int(n.lParam)); });
  ASSERT_TRUE(main.Create(0, u"", win::WS_OVERLAPPEDWINDOW_, 0));
  auto* combo = main.FindControl<Combo>(u"localDiskCombo");
  ASSERT_NE(combo, nullptr);

  EXPECT_EQ(combo->GetCurSel(), -1);
  EXPECT_FALSE(combo->SelectItem(0));  // nothing to select
  EXPECT_EQ(combo->GetCurSel(), -1);
  for (const char16_t* text : {u"HD0", u"HD1", u"HD2"}) combo->AddItem(text, 25);
  EXPECT_EQ(combo->GetCurSel(), -1);  // adding selects nothing
  EXPECT_EQ(combo->GetItemAt(1)->GetFixedHeight(), 25);

  struct Step {
    int index;
    bool answer;
    int selection;
  } steps[] = {
      {7, true, 2},                  // past the end: the last item
      {-1, false, 2},                // negative: refused, selection kept
      {0, true, 0},   {0, true, 0},  // the same item again: no new notification
      {1, true, 1},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(combo->SelectItem(s.index), s.answer) << s.index;
    EXPECT_EQ(combo->GetCurSel(), s.selection) << s.index;
  }
  std::vector<std::pair<int, int>> expected = {{2, -1}, {0, 2}, {1, 0}};
  EXPECT_EQ(selects, expected);
  EXPECT_EQ(combo->GetText(), u"HD1");

  combo->RemoveAll();
  EXPECT_EQ(combo->GetCount(), 0);
  EXPECT_EQ(combo->GetCurSel(), -1);
  EXPECT_EQ(combo->GetText(), u"");

  // One item and an index past it, as the main window selects disk 2: the item is selected.
  combo->AddItem(u"HD2:SSD", 25);
  EXPECT_TRUE(combo->SelectItem(2));
  EXPECT_EQ(combo->GetCurSel(), 0);
}

TEST_F(ComboTest, SelectedTextChangesAreReported) {
  ExampleWindow main(u"main.xml", u"localWinPE");
  ASSERT_TRUE(main.Create(0, u"", win::WS_OVERLAPPEDWINDOW_, 0));
  auto* combo = main.FindControl<Combo>(u"sysPartCombo");
  ListLabelElement* item = combo->AddItem(u"(C:\\)", 25);
  combo->SelectItem(0);
  item->SetText(u"3:本地磁盘(C:\\)(475.31GB)NTFS");
  combo->RemoveAll();
  std::vector<std::u16string> expected = {
      u"sysPartCombo=(C:\\)", u"sysPartCombo=3:本地磁盘(C:\\)(475.31GB)NTFS", u"sysPartCombo="};
  EXPECT_EQ(Texts(KitEvent::Kind::TextChanged), expected);
}

}  // namespace
}  // namespace lwp::kit::testing
