// The person in front of the simulated desktop. The headless backend tells a User when a window
// appears and asks it for input whenever the message queue runs dry; the User answers through
// UserActions, whose input takes the same path as real input (mouse and key messages).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/types.h"

namespace lwp::kit {

class WindowBase;

class UserActions {
 public:
  virtual ~UserActions() = default;
  // Presses and releases the left button over the middle of the named control. Answers false
  // (and records why) when the window is gone, hidden or disabled, or the control is missing
  // or hidden.
  virtual bool Click(WindowHandle window, std::u16string_view control) = 0;
  // WM_KEYDOWN and WM_KEYUP for the virtual key.
  virtual bool PressKey(WindowHandle window, uint32_t virtualKey) = 0;
  // A double-click on the window's drag area, as the system reports it (WM_NCLBUTTONDBLCLK on
  // HTCAPTION). False when the window has no drag area outside its controls.
  virtual bool DoubleClickCaption(WindowHandle window) = 0;
  // Closes the window from the system menu (Alt+F4): WM_SYSCOMMAND SC_CLOSE.
  virtual bool CloseWindow(WindowHandle window) = 0;
  // Opens the named combo and picks the item.
  virtual bool SelectComboItem(WindowHandle window, std::u16string_view combo, int index) = 0;
  virtual bool Snapshot(WindowHandle window, const std::string& pngPath) = 0;

  virtual bool IsWindowEnabled(WindowHandle window) = 0;
  virtual bool IsWindowVisible(WindowHandle window) = 0;
  virtual WindowBase* WindowObject(WindowHandle window) = 0;
  // Virtual time in milliseconds.
  virtual uint64_t Now() const = 0;
};

class User {
 public:
  virtual ~User() = default;
  // A window became visible.
  virtual void WindowShown(UserActions& actions, WindowHandle window,
                           const std::u16string& windowClass) {}
  // A named control of the window has a new text (the program is still in the middle of
  // setting it: only input that is posted, or a snapshot, may be given from here).
  virtual void TextChanged(UserActions& actions, WindowHandle window, const std::u16string& control,
                           const std::u16string& text) {}
  // The queue is empty and no timer is due. Answers true when it gave some input.
  virtual bool Idle(UserActions& actions) { return false; }
  // The virtual time at which it wants to act next, when it is waiting for one.
  virtual std::optional<uint64_t> NextWake(UserActions& actions) { return std::nullopt; }
};

}  // namespace lwp::kit
