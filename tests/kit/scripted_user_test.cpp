// The scripted user's wait for a text: the steps after it run the very moment the text is set,
// before the program changes anything else - or at the next quiet moment when the text is
// already there - and a text that never comes holds the rest of the script without stalling.
#include "kit_fixture.h"
#include "text/wide.h"

namespace lwp::kit::testing {
namespace {

class UntilTest : public KitTest {
 protected:
  // A question whose label counts 3, 2, 1 once a second - each second passing through a
  // momentary text and straight on, in one handler, as a progress text and its bar would -
  // and closes itself after the last.
  void RunCountdown(ExampleWindow& window) {
    int left = 3;
    window.onInit = [&] {
      window.FindControl(u"labTip")->SetText(u"3");
      window.SetTimer(1, 1000);
    };
    window.onMessage = [&](uint32_t message, WParam, LParam) {
      if (message != win::WM_TIMER_)
        return;
      Control* label = window.FindControl(u"labTip");
      --left;
      label->SetText(u"moment " + WidenAscii(std::to_string(left)));
      label->SetText(WidenAscii(std::to_string(left)));
      if (left == 1)
        window.Close(1);
    };
    window.RunModal(0);
  }
};

TEST_F(UntilTest, StepsAfterTheWaitSeeTheMomentTheTextIsSet) {
  std::vector<std::string> seen;
  auto look = [&](UserActions& actions, WindowHandle w) {
    seen.push_back(ToUtf8(actions.WindowObject(w)->FindControl(u"labTip")->GetText()) + " at " +
                   std::to_string(actions.Now()));
  };
  user.For(u"TipDialog").Until(u"labTip", u"moment 2").Do(look).Do(look).Until(u"labTip", u"3");
  ExampleWindow window(u"tip.xml", u"TipDialog");
  RunCountdown(window);
  EXPECT_EQ(seen, (std::vector<std::string>{"moment 2 at 1000", "moment 2 at 1000"}));
  EXPECT_EQ(user.PendingSteps(), 1u);  // the wait for a 3 that never came back
}

TEST_F(UntilTest, TextAlreadyThereLetsTheNextStepRunWhenTheProgramIsIdle) {
  std::vector<uint64_t> at;
  auto note = [&](UserActions& actions, WindowHandle) { at.push_back(actions.Now()); };
  user.For(u"TipDialog")
      .Wait(0.5)
      .Until(u"labTip", u"3")
      .Do(note)
      .Until(u"labTip", u"never")
      .Do(note);
  ExampleWindow window(u"tip.xml", u"TipDialog");
  RunCountdown(window);
  EXPECT_EQ(at, (std::vector<uint64_t>{500}));
  EXPECT_FALSE(backend.Stalled());
  EXPECT_EQ(backend.Now(), 2000u);  // the clock ran for the timer only, not for the wait
}

}  // namespace
}  // namespace lwp::kit::testing
