// Modal loops, quit messages, timers on the virtual clock, and messages posted by other threads.
#include <thread>

#include "kit_fixture.h"
#include "text/format.h"

namespace lwp::kit::testing {
namespace {

class ModalTest : public KitTest {};

// The main window runs the outer loop; its confirm button runs a dialog modally over it.
TEST_F(ModalTest, DialogDisablesItsOwnerUntilClosed) {
  ExampleWindow main(u"main.xml", u"localWinPE");
  ExampleWindow dialog(u"tipYes.xml", u"TipYesDialog");
  bool ownerEnabledDuringDialog = true;
  bool ownerEnabledAtClose = false;
  int answer = -1;
  main.Bind(u"btnConfirm", u"click",
            [&](Notification&) { answer = dialog.RunModal(main.GetHandle()); });
  dialog.Bind(u"btnConfirm", u"click", [&](Notification&) { dialog.Close(); });
  dialog.onMessage = [&](uint32_t m, WParam, LParam) {
    if (m == win::WM_CLOSE_)
      ownerEnabledAtClose = backend.IsWindowEnabled(main.GetHandle());
  };
  user.For(u"localWinPE").Click(u"btnConfirm").Click(u"closebtn");
  user.For(u"TipYesDialog")
      .Do([&](UserActions& a, WindowHandle w) {
        ownerEnabledDuringDialog = a.IsWindowEnabled(main.GetHandle());
        // The main window cannot be clicked while the dialog is up.
        EXPECT_FALSE(a.Click(main.GetHandle(), u"btnConfirm"));
        EXPECT_NE(backend.Info(w)->exStyle & win::WS_EX_TOOLWINDOW_, 0u);
        EXPECT_EQ(backend.Info(w)->owner, main.GetHandle());
      })
      .Click(u"btnConfirm");

  ASSERT_TRUE(main.Create(0, u"", win::WS_OVERLAPPEDWINDOW_, 0));
  main.ShowModal();

  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(ownerEnabledDuringDialog);
  // Re-enabled when WM_CLOSE is taken from the queue, before the dialog handles it.
  EXPECT_TRUE(ownerEnabledAtClose);
  EXPECT_FALSE(main.IsWindow());  // then the main window's own close button ended the run
  EXPECT_EQ(user.PendingSteps(), 0u);
  EXPECT_FALSE(backend.Stalled());
}

TEST_F(ModalTest, QuitEndsEveryLoopAndIsPostedAgain) {
  ExampleWindow main(u"main.xml", u"localWinPE");
  ExampleWindow dialog(u"tip.xml", u"TipDialog");
  bool dialogLoopReturned = false;
  main.Bind(u"btnConfirm", u"click", [&](Notification&) {
    dialog.RunModal(main.GetHandle());
    dialogLoopReturned = true;
    EXPECT_TRUE(dialog.IsWindow());  // the loop ended, the window did not
    EXPECT_TRUE(backend.IsWindowEnabled(main.GetHandle()));
  });
  user.For(u"localWinPE").Click(u"btnConfirm");
  user.For(u"TipDialog").Do([](UserActions&, WindowHandle) { Ui().PostQuit(3); });
  ASSERT_TRUE(main.Create(0, u"", win::WS_OVERLAPPEDWINDOW_, 0));
  main.ShowModal();

  EXPECT_TRUE(dialogLoopReturned);
  EXPECT_TRUE(main.IsWindow());
  auto quits = backend.EventsOf(KitEvent::Kind::QuitPosted);
  ASSERT_EQ(quits.size(), 3u);  // the original, then again by the dialog's and the main loop
  for (const auto& q : quits) EXPECT_EQ(q.value, 3);
  EXPECT_FALSE(backend.Stalled());
}

// A dialog whose confirm button counts down once a second and presses itself at zero.
class CountdownDialog : public ExampleWindow {
 public:
  CountdownDialog() : ExampleWindow(u"tip.xml", u"TipDialog") {
    Bind(u"btnConfirm", u"click", [this](Notification&) { result = 1, Close(); });
    Bind(u"btnCancel", u"click", [this](Notification&) { result = 0, Close(); });
    onInit = [this] {
      FindControl(u"btnConfirm")->SetText(u"确定 [30S]");
      SetTimer(1, 1000);
    };
  }
  LResult FilterMessage(uint32_t m, WParam w, LParam l) override {
    if (m == win::WM_TIMER_ && w == 1) {
      Control* button = FindControl(u"btnConfirm");
      button->SetText(Format(u"确定 [%dS]", {--secondsLeft}));
      if (secondsLeft == 0) {
        KillTimer(1);
        SendNotify(button, kNotifyClick);
      }
      return 0;
    }
    return ExampleWindow::FilterMessage(m, w, l);
  }
  int secondsLeft = 30;
};

TEST_F(ModalTest, CountdownRunsOnTheVirtualClock) {
  CountdownDialog left;
  EXPECT_EQ(left.RunModal(0), 1);
  EXPECT_EQ(backend.Now(), 30000u);
  auto texts = Texts(KitEvent::Kind::TextChanged);
  ASSERT_EQ(texts.size(), 30u);
  EXPECT_EQ(texts.front(), u"btnConfirm=确定 [29S]");
  EXPECT_EQ(texts.back(), u"btnConfirm=确定 [0S]");
  EXPECT_EQ(backend.PendingTimers(), 0u);

  // Cancelled when the button shows one second left: no yes follows.
  HeadlessBackend fresh;
  ScriptedUser person;
  fresh.SetUser(&person);
  SetBackend(&fresh);
  person.For(u"TipDialog").Wait(29).Click(u"btnCancel");
  CountdownDialog cancelled;
  EXPECT_EQ(cancelled.RunModal(0), 0);
  EXPECT_EQ(fresh.Now(), 29000u);
  EXPECT_EQ(fresh.EventsOf(KitEvent::Kind::TextChanged).back().text, u"确定 [1S]");
  EXPECT_EQ(fresh.PendingTimers(), 0u);  // the timer went with the window
  SetBackend(&backend);
}

TEST_F(ModalTest, MessagesPostedFromAnotherThreadArriveInOrder) {
  constexpr uint32_t kStep = win::WM_USER_ + 1;
  constexpr uint32_t kDone = win::WM_USER_ + 2;
  constexpr int kCount = 2000;
  ExampleWindow window(u"tipDown.xml", u"TIPDOWN");
  std::thread worker;
  std::vector<int> received;
  window.onInit = [&] {
    WindowHandle target = window.GetHandle();
    worker = std::thread([target] {
      for (int i = 0; i < kCount; ++i) Ui().Post(target, kStep, WParam(i), 0);
      Ui().Post(target, kDone, 0, 0);
    });
  };
  window.onMessage = [&](uint32_t m, WParam w, LParam) {
    if (m == kStep)
      received.push_back(int(w));
    if (m == kDone) {
      worker.join();  // posting was its last act
      window.Close();
    }
  };
  window.RunModal(0);
  ASSERT_EQ(received.size(), size_t(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(received[i], i);
  EXPECT_FALSE(worker.joinable());
  // Posting to a window that is gone fails.
  EXPECT_FALSE(Ui().Post(window.GetHandle() ? window.GetHandle() : 0x12345, kStep, 0, 0));
}

// The main window's close handler ends the process, as the program's exit routine does: every
// loop stops there and nothing after it happens, though the kit's own close of the same click
// is still queued.
TEST_F(ModalTest, EndingTheProcessStopsEverything) {
  ExampleWindow main(u"main.xml", u"localWinPE");
  main.Bind(u"closebtn", u"click", [](Notification&) {
    Ui().PostQuit(0);
    EndProcess(0);
  });
  user.For(u"localWinPE").Click(u"closebtn").Click(u"btnConfirm");
  ASSERT_TRUE(main.Create(0, u"", win::WS_OVERLAPPEDWINDOW_, 0));
  main.ShowModal();
  EXPECT_EQ(backend.ExitCode(), 0);
  EXPECT_FALSE(backend.Stalled());
  EXPECT_EQ(backend.Events().back().kind, KitEvent::Kind::ProcessEnded);
  EXPECT_TRUE(main.IsWindow());  // never destroyed: the process simply ended
  EXPECT_EQ(user.PendingSteps(), 1u);
}

TEST_F(ModalTest, WindowNobodyAnswersStallsInsteadOfHanging) {
  backend.SetStallTimeout(std::chrono::milliseconds(50));
  ExampleWindow dialog(u"tipYes.xml", u"TipYesDialog");
  dialog.RunModal(0);
  EXPECT_TRUE(backend.Stalled());
  EXPECT_EQ(user.Unscripted(), std::vector<std::u16string>{u"TipYesDialog"});
}

}  // namespace
}  // namespace lwp::kit::testing
