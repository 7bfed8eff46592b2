/*
 * Plays the scripts against the windows, driven from outside through four calls. WindowShown moves
 * a script from waiting_ to running_, TextChanged continues a script the moment its awaited text
 * is set, Idle performs one due action per call, and NextWake tells how far the clock must go for
 * the next. They share readyAt: a wait adds to it, and an action or an arrived text sets it to the
 * present. An action can open a window and so re-enter WindowShown, which may reallocate running_,
 * so steps leave their record before they run.
 */
#include "kit/headless/scripted_user.h"

#include <cmath>

#include "kit/window_base.h"

namespace lwp::kit {

ScriptedUser::Script& ScriptedUser::Script::Click(std::u16string control) {
  return Do([control](UserActions& a, WindowHandle w) { a.Click(w, control); });
}

ScriptedUser::Script& ScriptedUser::Script::PressKey(uint32_t virtualKey) {
  return Do([virtualKey](UserActions& a, WindowHandle w) { a.PressKey(w, virtualKey); });
}

ScriptedUser::Script& ScriptedUser::Script::DoubleClickCaption() {
  return Do([](UserActions& a, WindowHandle w) { a.DoubleClickCaption(w); });
}

ScriptedUser::Script& ScriptedUser::Script::Close() {
  return Do([](UserActions& a, WindowHandle w) { a.CloseWindow(w); });
}

ScriptedUser::Script& ScriptedUser::Script::Select(std::u16string combo, int index) {
  return Do([combo, index](UserActions& a, WindowHandle w) { a.SelectComboItem(w, combo, index); });
}

ScriptedUser::Script& ScriptedUser::Script::Snapshot(std::string pngPath) {
  return Do([pngPath](UserActions& a, WindowHandle w) { a.Snapshot(w, pngPath); });
}

ScriptedUser::Script& ScriptedUser::Script::Wait(double seconds) {
  Step step;
  // Rounds to the nearest millisecond, so 1.5 becomes 1500; zero, negative and NaN values give no
  // delay.
  step.waitMs = seconds > 0 ? uint64_t(std::llround(seconds * 1000.0)) : 0;
  steps_.push_back(std::move(step));
  return *this;
}

ScriptedUser::Script& ScriptedUser::Script::Until(std::u16string control, std::u16string text) {
  Step step;
  step.untilControl = std::move(control);
  step.untilText = std::move(text);
  steps_.push_back(std::move(step));
  return *this;
}

ScriptedUser::Script& ScriptedUser::Script::Do(
    std::function<void(UserActions&, WindowHandle)> step) {
  // A step without a callable is handled as a wait, so the function passed here must not be empty.
  steps_.push_back(Step{std::move(step), 0});
  return *this;
}

ScriptedUser::Script& ScriptedUser::For(const std::u16string& windowClass) {
  // Growing the deque leaves references to earlier scripts valid, but WindowShown removes a script
  // once a window takes it, so finish writing it before that window opens.
  return waiting_[windowClass].emplace_back();
}

size_t ScriptedUser::PendingSteps() const {
  size_t n = 0;
  for (const auto& [cls, scripts] : waiting_) {
    for (const auto& s : scripts) n += s.steps_.size();
  }
  for (const auto& r : running_) n += r.steps.size();
  return n;
}

void ScriptedUser::WindowShown(UserActions& actions, WindowHandle window,
                               const std::u16string& windowClass) {
  // Records stay in running_ even when their steps are used up, so a finished window does not take
  // a second script.
  for (const auto& r : running_) {
    if (r.window == window)
      return;  // shown again after being hidden: same script
  }
  auto it = waiting_.find(windowClass);
  if (it == waiting_.end() || it->second.empty()) {
    unscripted_.push_back(windowClass);
    return;
  }
  Running r;
  r.window = window;
  r.steps.assign(it->second.front().steps_.begin(), it->second.front().steps_.end());
  // A leading wait therefore counts from the window's appearance.
  r.readyAt = actions.Now();
  it->second.pop_front();
  running_.push_back(std::move(r));
}

bool ScriptedUser::InFront(UserActions& actions, const Running& r) {
  return actions.IsWindowVisible(r.window) && actions.IsWindowEnabled(r.window);
}

// Needs a non-empty step list. A missing window or control counts as text not yet arrived.
bool ScriptedUser::TextArrived(UserActions& actions, const Running& r) {
  const Script::Step& step = r.steps.front();
  WindowBase* window = actions.WindowObject(r.window);
  const Control* control = window ? window->FindControl(step.untilControl) : nullptr;
  return control && control->GetText().find(step.untilText) != std::u16string::npos;
}

void ScriptedUser::TextChanged(UserActions& actions, WindowHandle window,
                               const std::u16string& control, const std::u16string& text) {
  for (Running& r : running_) {
    if (r.window != window || r.steps.empty() || !r.steps.front().IsUntil())
      continue;
    const Script::Step& until = r.steps.front();
    // With Wait(3) before the Until, readyAt is 3000; a matching text at 2000 is passed over here,
    // and Idle finds it at 3000 if it is still shown.
    if (until.untilControl != control || text.find(until.untilText) == std::u16string::npos ||
        r.readyAt > actions.Now())
      return;
    r.steps.pop_front();
    r.readyAt = actions.Now();
    // The steps that follow at once, while the window still shows that very moment.
    std::vector<std::function<void(UserActions&, WindowHandle)>> now;
    // The batch is gathered before any of it runs, so a step that closes or disables the window
    // does not hold back those after it.
    while (!r.steps.empty() && r.steps.front().act && InFront(actions, r)) {
      now.push_back(std::move(r.steps.front().act));
      r.steps.pop_front();
    }
    for (auto& act : now) act(actions, window);  // `r` may move as windows open
    return;
  }
}

bool ScriptedUser::Idle(UserActions& actions) {
  // The newest window first: it is the one in front.
  for (auto it = running_.rbegin(); it != running_.rend(); ++it) {
    Running& r = *it;
    if (!actions.WindowObject(r.window)) {
      r.steps.clear();  // the window is gone; what was left of its script no longer applies
      continue;
    }
    if (r.steps.empty() || !InFront(actions, r))
      continue;
    // Waits are added up rather than slept through: from readyAt 1000, waits of 2000 and 500 leave
    // 3500, and the action is held until then.
    while (!r.steps.empty() && !r.steps.front().act) {
      if (r.steps.front().IsUntil()) {
        // The wait before it runs out first; then only the program can end this one, so the
        // clock does not run for it.
        if (r.readyAt > actions.Now() || !TextArrived(actions, r))
          break;
        r.readyAt = actions.Now();
      } else {
        r.readyAt += r.steps.front().waitMs;
      }
      r.steps.pop_front();
    }
    if (!r.steps.empty() && r.steps.front().IsUntil())
      continue;
    if (r.steps.empty() || r.readyAt > actions.Now())
      continue;
    auto step = std::move(r.steps.front());
    r.steps.pop_front();
    // Taken from the clock, not the due time, so a step that runs late does not shorten the next
    // wait.
    r.readyAt = actions.Now();
    WindowHandle window = r.window;
    step.act(actions, window);  // may open windows: `r` must not be used after this
    return true;
  }
  return false;
}

// Changes nothing: it adds up the waits Idle has yet to consume and returns the earliest time over
// the windows in front, or nothing if none has a timed step.
std::optional<uint64_t> ScriptedUser::NextWake(UserActions& actions) {
  std::optional<uint64_t> wake;
  for (Running& r : running_) {
    if (r.steps.empty() || !actions.WindowObject(r.window) || !InFront(actions, r))
      continue;
    uint64_t at = r.readyAt;
    bool waitsForText = false;
    for (const auto& step : r.steps) {
      if (step.act)
        break;
      if (step.IsUntil()) {
        // Only the program can end this wait, once the waits before it have run out.
        waitsForText = at <= actions.Now();
        break;
      }
      at += step.waitMs;
    }
    if (waitsForText)
      continue;
    if (!wake || at < *wake)
      wake = at;
  }
  return wake;
}

}  // namespace lwp::kit
