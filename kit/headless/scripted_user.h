// A user who follows a script per window: each window that opens takes the next script written
// for its window class, and the script's steps run in order whenever the window is in front
// (shown and enabled) and the queue is idle.
//
//   ScriptedUser user;
//   user.For(u"localWinPE").Click(u"btnConfirm");
//   user.For(u"TipDialog").Wait(3).Click(u"btnCancel");   // the first question
//   user.For(u"TipDialog");                               // the second: left alone
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kit/headless/user.h"

namespace lwp::kit {

class ScriptedUser : public User {
 public:
  class Script {
   public:
    Script& Click(std::u16string control);
    Script& PressKey(uint32_t virtualKey);
    Script& DoubleClickCaption();
    Script& Close();
    Script& Select(std::u16string combo, int index);
    Script& Snapshot(std::string pngPath);
    // Waits this long (virtual time) after the previous step, or after the window appeared.
    Script& Wait(double seconds);
    // Holds the script until the named control's text contains `text`. The steps after it, up
    // to the next wait, run the moment that text is set - before the program goes on - so a
    // snapshot shows the window exactly as the text first appears.
    Script& Until(std::u16string control, std::u16string text);
    // Anything else, with the window's handle.
    Script& Do(std::function<void(UserActions&, WindowHandle)> step);

   private:
    friend class ScriptedUser;
    struct Step {
      std::function<void(UserActions&, WindowHandle)> act;  // empty for a wait
      uint64_t waitMs = 0;
      std::u16string untilControl;  // a wait for a text when not empty
      std::u16string untilText;
      bool IsUntil() const { return !untilControl.empty(); }
    };
    std::vector<Step> steps_;
  };

  // A new script for the next window of the class that opens (after the ones already written
  // for that class).
  Script& For(const std::u16string& windowClass);

  // Windows that opened without a script left for their class.
  const std::vector<std::u16string>& Unscripted() const { return unscripted_; }
  // Steps not run yet (in windows still open, or in scripts no window took).
  size_t PendingSteps() const;

  void WindowShown(UserActions& actions, WindowHandle window,
                   const std::u16string& windowClass) override;
  void TextChanged(UserActions& actions, WindowHandle window, const std::u16string& control,
                   const std::u16string& text) override;
  bool Idle(UserActions& actions) override;
  std::optional<uint64_t> NextWake(UserActions& actions) override;

 private:
  struct Running {
    WindowHandle window = 0;
    std::deque<Script::Step> steps;
    uint64_t readyAt = 0;  // virtual time of the previous step
  };
  bool InFront(UserActions& actions, const Running& r);
  // The control's current text holds what the script's first step waits for.
  static bool TextArrived(UserActions& actions, const Running& r);

  std::map<std::u16string, std::deque<Script>> waiting_;
  std::vector<Running> running_;  // in the order the windows appeared
  std::vector<std::u16string> unscripted_;
};

}  // namespace lwp::kit
