// The window base in-process on the headless kit: bindings by (name, type), one map per window,
// and the dialogs' results however they close.
#include <gtest/gtest.h>

#include "app/iwindow.h"
#include "app/main_win.h"
#include "app/prompt_dialogs.h"
#include "kit/headless/headless_backend.h"
#include "kit/headless/scripted_user.h"
#include "kit/kit.h"
#include "skin/embedded_skin.h"

namespace lwp {
namespace {

class WindowBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::SetBackend(&backend);
    ASSERT_TRUE(kit::SetSkinArchive(EmbeddedSkinData(), EmbeddedSkinSize()));
    backend.SetUser(&user);
    backend.SetStallTimeout(std::chrono::milliseconds(2000));
  }
  void TearDown() override { kit::SetBackend(nullptr); }

  kit::HeadlessBackend backend;
  kit::ScriptedUser user;
};

// A dialog on the question's layout that records which handler ran.
class Probe : public DiaglogBase {
 public:
  Probe() : DiaglogBase(u"tip.xml", u"Probe") {}
  void First(Notification&) { log += "first "; }
  void Second(Notification&) {
    log += "second ";
    result = 7;
    Close(1);
  }
  void Select(Notification&) { log += "select "; }
  std::string log;
};

TEST_F(WindowBaseTest, ALaterBindingOfThePairReplacesTheEarlierOne) {
  Probe probe;
  probe.Bind(u"btnConfirm", u"click", &Probe::First);
  probe.Bind(u"btnConfirm", u"click", &Probe::Second);
  probe.Bind(u"btnConfirm", u"itemselect", &Probe::Select);
  probe.Bind(u"BTNCONFIRM", u"click", &Probe::First);  // keys compare case-sensitively
  user.For(u"Probe").Click(u"btnConfirm");
  EXPECT_EQ(probe.RunModal(0), 7);
  EXPECT_EQ(probe.log, "second ");
}

TEST_F(WindowBaseTest, EachWindowHasItsOwnBindings) {
  Probe owner;
  owner.Bind(u"btnCancel", u"click", &Probe::First);
  ASSERT_TRUE(owner.Create(0, u"", 0, 0));
  owner.ShowWindow();
  Probe dialog;  // binds nothing: its cancel button reaches no handler of the other window
  user.For(u"Probe").Click(u"btnCancel").Click(u"closebtn");
  EXPECT_EQ(dialog.RunModal(owner.GetHandle()), 0);
  EXPECT_EQ(owner.log, "");
  EXPECT_EQ(dialog.log, "");
}

TEST_F(WindowBaseTest, TheQuestionAnswersByButtonCountdownOrCloseButton) {
  const std::pair<const char*, std::function<void(kit::ScriptedUser::Script&)>> cases[] = {
      {"confirm", [](auto& s) { s.Click(u"btnConfirm"); }},
      {"countdown", [](auto&) {}},
      {"cancel at 1S", [](auto& s) { s.Wait(29).Click(u"btnCancel"); }},
      {"close button", [](auto& s) { s.Click(u"closebtn"); }},
  };
  const int expected[] = {1, 1, 0, 0};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].first);
    cases[i].second(user.For(u"TipDialog"));
    TipDialogYesNo question(u"问题");
    EXPECT_EQ(question.RunModal(0), expected[i]);
  }
  // The message answers 0 whichever button closes it.
  user.For(u"TipYesDialog").Click(u"btnConfirm");
  user.For(u"TipYesDialog").Click(u"closebtn");
  for (int i = 0; i < 2; ++i) {
    TipYesDialog message(u"消息");
    EXPECT_EQ(message.RunModal(0), 0);
  }
  EXPECT_FALSE(backend.Stalled());
}

// A window of any class and title, built from the main window's layout.
class AnyWindow : public kit::WindowBase {
 public:
  explicit AnyWindow(std::u16string className) : className_(std::move(className)) {}
  std::u16string WindowClassName() const override { return className_; }
  std::u16string SkinFile() const override { return u"main.xml"; }

 private:
  std::u16string className_;
};

TEST_F(WindowBaseTest, TheRunningCopyIsFoundByClassAndExactTitleOnly) {
  AnyWindow otherTitle(kMainWindowClass), otherClass(u"SomeOtherClass"), owned(kMainWindowClass);
  ASSERT_TRUE(otherTitle.Create(0, u"本地WINPE安装程序 ", 0, 0));
  ASSERT_TRUE(otherClass.Create(0, kMainWindowTitle, 0, 0));
  EXPECT_EQ(kit::Ui().FindTopLevelWindow(kMainWindowClass, kMainWindowTitle), 0u);
  // An owned window is not a top-level window of a running copy.
  ASSERT_TRUE(owned.Create(otherClass.GetHandle(), kMainWindowTitle, 0, 0));
  EXPECT_EQ(kit::Ui().FindTopLevelWindow(kMainWindowClass, kMainWindowTitle), 0u);

  AnyWindow running(u"LOCALWINPE");  // class names compare ignoring case, as Windows does
  ASSERT_TRUE(running.Create(0, kMainWindowTitle, 0, 0));
  backend.ShowWindow(running.GetHandle(), win::SW_SHOWMINIMIZED_);
  ASSERT_EQ(kit::Ui().FindTopLevelWindow(kMainWindowClass, kMainWindowTitle), running.GetHandle());
  kit::Ui().RestoreToForeground(running.GetHandle());
  EXPECT_FALSE(backend.IsIconic(running.GetHandle()));
  EXPECT_EQ(backend.Focus(), running.GetHandle());
}

}  // namespace
}  // namespace lwp
