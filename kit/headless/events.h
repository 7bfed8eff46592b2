// What happened on the simulated desktop, for tests and for a runner's transcript.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kit/types.h"

namespace lwp::kit {

struct KitEvent {
  enum class Kind {
    WindowShown,  // windowClass, title, texts of the named controls
    WindowDestroyed,
    WindowMinimized,
    WindowMaximized,
    WindowRestored,
    TextChanged,   // control, text
    Notification,  // control, type ("click", "itemselect")
    UserClick,     // control: the scripted user clicked it
    UserKey,       // value: the virtual key pressed
    UserCaptionDoubleClick,
    UserClose,     // the user closed the window from the system (Alt+F4)
    UserSelect,    // control, value: item index chosen
    InputIgnored,  // text: why the user's input reached nothing
    DialogResult,  // value
    QuitPosted,    // value: exit code
    ErrorBox,      // text
    ProcessEnded,  // value: exit code
    Stalled,       // text: nothing left that could happen
    ConsoleLine,   // text: one line the program printed on its console
  };
  KitEvent() = default;
  explicit KitEvent(Kind k) : kind(k) {}

  Kind kind = Kind::WindowShown;
  uint64_t timeMs = 0;  // virtual time
  WindowHandle window = 0;
  std::u16string windowClass;
  std::u16string control;
  std::u16string text;
  int64_t value = 0;
  std::vector<std::pair<std::u16string, std::u16string>> texts;
};

class KitObserver {
 public:
  virtual ~KitObserver() = default;
  virtual void OnEvent(const KitEvent& event) = 0;
};

// One line of text (UTF-8) for the event: "[00:30.000] TipDialog: btnConfirm text "确定 [0S]"".
std::string DescribeEvent(const KitEvent& event);

}  // namespace lwp::kit
