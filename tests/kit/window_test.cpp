// The window base: creation from the layout, the order in which a click reaches the window's
// handlers and the kit's own handling, the message filter, centring, and a layout that cannot
// be loaded.
#include "kit_fixture.h"
#include "text/wide.h"

namespace lwp::kit::testing {
namespace {

class WindowTest : public KitTest {};

TEST_F(WindowTest, CreationAppliesTheLayoutBeforeInitAndShow) {
  ExampleWindow main(u"main.xml", u"localWinPE");
  // Set only inside onInit, so the check after Create fails both when init finds no controls and
  // when it never runs.
  bool initSawControls = false;
  main.onInit = [&] {
    initSawControls = main.FindControl(u"localDiskCombo") != nullptr;
    main.SetIcon(10);
    EXPECT_TRUE(backend.EventsOf(KitEvent::Kind::WindowShown).empty());
  };
  WindowHandle h =
      main.Create(0, u"本地WINPE安装程序", win::WS_OVERLAPPEDWINDOW_, win::WS_EX_WINDOWEDGE_);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(initSawControls);
  const auto* info = backend.Info(h);
  EXPECT_EQ(info->className, u"localWinPE");
  EXPECT_EQ(info->title, u"本地WINPE安装程序");
  // Create is given no size, so 443 by 337 has to come from the layout.
  EXPECT_EQ(info->rect.Width(), 443);
  EXPECT_EQ(info->rect.Height(), 337);
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, and WS_OVERLAPPEDWINDOW brings in both;
  // zero here means that both were taken out.
  EXPECT_EQ(info->style & win::WS_CAPTION_, 0u);
  EXPECT_EQ(info->style & (win::WS_CLIPSIBLINGS_ | win::WS_CLIPCHILDREN_),
            win::WS_CLIPSIBLINGS_ | win::WS_CLIPCHILDREN_);
  EXPECT_NE(info->style & win::WS_MAXIMIZEBOX_, 0u);  // the rest of the style stays
  EXPECT_EQ(info->exStyle, win::WS_EX_WINDOWEDGE_);
  EXPECT_EQ(info->iconId, 10);
  EXPECT_TRUE(info->layoutApplied);
}

TEST_F(WindowTest, BoundHandlerRunsBeforeTheKitClosesTheWindow) {
  ExampleWindow dialog(u"tipYes.xml", u"TipYesDialog");
  std::vector<std::string> order;
  // This handler does not close the dialog, so the WM_CLOSE that follows comes from the kit's own
  // handling of the button.
  dialog.Bind(u"closebtn", u"click", [&](Notification&) {
    order.push_back(dialog.IsWindow() ? "handler, window open" : "handler, window gone");
  });
  dialog.onMessage = [&](uint32_t m, WParam w, LParam) {
    if (m == win::WM_CLOSE_)
      order.push_back("WM_CLOSE " + std::to_string(w));
  };
  // RunModal returns only once the dialog has closed, so the user's click is scripted before it
  // starts.
  user.For(u"TipYesDialog").Click(u"closebtn");
  EXPECT_EQ(dialog.RunModal(0), 0);
  std::vector<std::string> expected = {"handler, window open", "WM_CLOSE 1"};
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(dialog.IsWindow());
}

TEST_F(WindowTest, UnboundCloseButtonClosesAndKeepsTheResult) {
  ExampleWindow dialog(u"tip.xml", u"TipDialog");
  // Set before the loop runs: the close button's WM_CLOSE carries 1, and that code must not
  // replace the 7.
  dialog.result = 7;
  user.For(u"TipDialog").Click(u"closebtn");
  EXPECT_EQ(dialog.RunModal(0), 7);
  auto results = backend.EventsOf(KitEvent::Kind::DialogResult);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].value, 7);
}

// Both windows share a layout and a class name, so bindings keyed by either would mix up their
// handlers. Binding the same control and event again replaces the earlier handler instead of
// adding a second one.
TEST_F(WindowTest, BindingsAreKeptPerWindowAndTheLastBindingWins) {
  ExampleWindow first(u"tip.xml", u"TipDialog");
  ExampleWindow second(u"tip.xml", u"TipDialog");
  std::vector<std::string> calls;
  first.Bind(u"btnConfirm", u"click", [&](Notification&) { calls.push_back("first, old"); });
  first.Bind(u"btnConfirm", u"click", [&](Notification&) {
    calls.push_back("first");
    first.Close();
  });
  second.Bind(u"btnConfirm", u"click", [&](Notification&) {
    calls.push_back("second");
    second.Close();
  });
  // A binding for an event type nobody sends, and for a control the layout lacks: harmless.
  second.Bind(u"btnConfirm", u"itemselect", [&](Notification&) { calls.push_back("never"); });
  second.Bind(u"noSuchControl", u"click", [&](Notification&) { calls.push_back("never"); });
  // One click for each modal loop: the first closes the first window, which leaves the second
  // click for the loop that runs next.
  user.For(u"TipDialog").Click(u"btnConfirm");
  user.For(u"TipDialog").Click(u"btnConfirm");
  first.RunModal(0);
  second.RunModal(0);
  std::vector<std::string> expected = {"first", "second"};
  EXPECT_EQ(calls, expected);
}

// The same button is given each name in turn, so its place in the layout stays the same and only
// the name can decide the effect.
TEST_F(WindowTest, BuiltInButtonNames) {
  struct Case {
    const char16_t* name;
    KitEvent::Kind effect;
  } cases[] = {
      {u"minbtn", KitEvent::Kind::WindowMinimized},
      {u"maxbtn", KitEvent::Kind::WindowMaximized},
      {u"restorebtn", KitEvent::Kind::WindowRestored},
  };
  for (const Case& c : cases) {
    // A new backend for each name, so the count of one below covers this round alone. Declared
    // before the window, it also outlives it.
    HeadlessBackend fresh;
    SetBackend(&fresh);
    ExampleWindow main(u"main.xml", u"localWinPE");
    ASSERT_TRUE(main.Create(0, u"", win::WS_OVERLAPPEDWINDOW_, 0));
    main.FindControl(u"minbtn")->SetName(c.name);
    // The press is aimed at a point, not at a control, so the controls need their places before it
    // is sent.
    main.UpdateLayout();
    main.Dispatch(win::WM_LBUTTONDOWN_, 1, PointToLParam({380, 20}));
    main.Dispatch(win::WM_LBUTTONUP_, 0, PointToLParam({380, 20}));
    EXPECT_EQ(fresh.EventsOf(c.effect).size(), 1u) << ToUtf8(c.name);
    EXPECT_TRUE(main.IsWindow());
  }
  SetBackend(&backend);
}

// Enter, Esc and Space do what the kit does with them unless the window's filter swallows them.
TEST_F(WindowTest, FilterSwallowsKeysTheKitWouldOtherwiseAct) {
  for (bool filter : {true, false}) {
    HeadlessBackend fresh;
    ScriptedUser person;
    fresh.SetUser(&person);
    SetBackend(&fresh);
    ExampleWindow dialog(u"tip.xml", u"TipDialog", filter);
    int clicks = 0;
    dialog.Bind(u"btnConfirm", u"click", [&](Notification&) { ++clicks; });
    WParam closeCode = 99;
    dialog.onMessage = [&](uint32_t m, WParam w, LParam) {
      if (m == win::WM_CLOSE_)
        closeCode = w;
    };
    // The last click serves the run with the filter, where Esc is swallowed and the dialog would
    // stay open. In the other run Esc has already closed it, so the code stays 2.
    person.For(u"TipDialog")
        .Click(u"btnConfirm")  // gives the button the focus
        .PressKey(win::VK_SPACE_)
        .PressKey(win::VK_RETURN_)
        .PressKey(win::VK_ESCAPE_)
        .Wait(1)
        .Click(u"closebtn");
    dialog.RunModal(0);
    if (filter) {
      EXPECT_EQ(clicks, 1);
      EXPECT_EQ(closeCode, 1u);  // closed by its close button, not by Esc
    } else {
      // One mouse click, then Space and Enter each pressing the focused button: 1 + 1 + 1 = 3.
      EXPECT_EQ(clicks, 3);
      EXPECT_EQ(closeCode, 2u);  // Esc closed it
    }
  }
  SetBackend(&backend);
}

// The filter does not stop the command itself: onMessage sees it in both runs. What differs is
// whether the window is then maximised.
TEST_F(WindowTest, CaptionDoubleClickMaximizesOnlyWithoutTheFilter) {
  for (bool filter : {true, false}) {
    HeadlessBackend fresh;
    ScriptedUser person;
    fresh.SetUser(&person);
    SetBackend(&fresh);
    ExampleWindow main(u"main.xml", u"localWinPE", filter);
    std::vector<WParam> commands;
    main.onMessage = [&](uint32_t m, WParam w, LParam) {
      if (m == win::WM_SYSCOMMAND_)
        commands.push_back(w);
    };
    person.For(u"localWinPE").DoubleClickCaption().Click(u"closebtn");
    ASSERT_TRUE(main.Create(0, u"", win::WS_OVERLAPPEDWINDOW_, 0));
    main.ShowModal();
    EXPECT_EQ(commands, std::vector<WParam>{0xF032});
    EXPECT_EQ(fresh.EventsOf(KitEvent::Kind::WindowMaximized).size(), filter ? 0u : 1u);
  }
  // A dialog has no maximise box: the system asks nothing.
  HeadlessBackend fresh;
  ScriptedUser person;
  fresh.SetUser(&person);
  SetBackend(&fresh);
  ExampleWindow dialog(u"tip.xml", u"TipDialog", false);
  int syscommands = 0;
  dialog.onMessage = [&](uint32_t m, WParam, LParam) { syscommands += m == win::WM_SYSCOMMAND_; };
  person.For(u"TipDialog").DoubleClickCaption().Click(u"closebtn");
  dialog.RunModal(0);
  EXPECT_EQ(syscommands, 0);
  SetBackend(&backend);
}

TEST_F(WindowTest, CentresOverTheOwnerOrOnTheWorkAreaAndStaysInside) {
  ExampleWindow main(u"main.xml", u"localWinPE");
  ASSERT_TRUE(main.Create(0, u"", win::WS_OVERLAPPEDWINDOW_, 0));
  // With no owner the work area counts: (1920 - 443) / 2 = 738.5 and (1040 - 337) / 2 = 351.5,
  // both cut to whole pixels.
  main.CenterWindow();
  // Work area 1920 x 1040.
  EXPECT_EQ(backend.Info(main.GetHandle())->rect, (Rect{738, 351, 738 + 443, 351 + 337}));
  main.ShowWindow();

  // The dialog is 413 by 286. Over the first owner it lands at 738 + (443 - 413) / 2 = 753 and 351
  // + (337 - 286) / 2 = 376, the half dropped. The second owner would give (1715, 925), with edges
  // at 2128 and 1211, so it moves back to 1920 - 413 = 1507 and 1040 - 286 = 754.
  struct Case {
    Point ownerAt;
    Rect expected;
  } cases[] = {
      {{738, 351}, {753, 376, 753 + 413, 376 + 286}},  // over the owner's middle
      {{1700, 900}, {1507, 754, 1920, 1040}},          // pushed back inside the work area
  };
  for (const Case& c : cases) {
    backend.MoveWindow(main.GetHandle(),
                       {c.ownerAt.x, c.ownerAt.y, c.ownerAt.x + 443, c.ownerAt.y + 337});
    ExampleWindow dialog(u"tip.xml", u"TipDialog");
    ASSERT_TRUE(dialog.Create(main.GetHandle(), u"", 0, win::WS_EX_TOOLWINDOW_));
    dialog.CenterWindow();
    EXPECT_EQ(backend.Info(dialog.GetHandle())->rect, c.expected);
  }
}

TEST_F(WindowTest, LayoutThatCannotBeLoadedShowsTheErrorAndEndsWithOne) {
  ExampleWindow window(u"missing.xml", u"Broken");
  EXPECT_EQ(window.Create(0, u"", 0, 0), 0u);
  EXPECT_FALSE(window.IsWindow());
  EXPECT_TRUE(backend.Windows().empty());
  auto boxes = backend.EventsOf(KitEvent::Kind::ErrorBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"加载资源文件失败：missing.xml");
  EXPECT_EQ(backend.ExitCode(), 1);
  // The process has ended: a modal loop started now returns at once.
  EXPECT_EQ(window.ShowModal(), -1);

  // Without a usable archive no layout loads either.
  HeadlessBackend fresh;
  // The fixture's backend already holds an error box and an exit code, so this failure needs a
  // backend of its own.
  SetBackend(&fresh);
  const uint8_t junk[] = "not a zip archive";
  // main.xml loads in the tests above, so its failure below shows that a refused archive leaves no
  // earlier one in use.
  EXPECT_FALSE(SetSkinArchive(junk, sizeof junk));
  ExampleWindow main(u"main.xml", u"localWinPE");
  EXPECT_EQ(main.Create(0, u"", 0, 0), 0u);
  EXPECT_EQ(fresh.EventsOf(KitEvent::Kind::ErrorBox).at(0).text, u"加载资源文件失败：main.xml");
  EXPECT_EQ(fresh.ExitCode(), 1);
  SetBackend(&backend);
}

}  // namespace
}  // namespace lwp::kit::testing
