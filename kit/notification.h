// Notifications: what a control tells its window (a click, a new selection).
#pragma once

#include <string>

#include "kit/types.h"

namespace lwp::kit {

class Control;

inline constexpr char16_t kNotifyClick[] = u"click";
inline constexpr char16_t kNotifyItemSelect[] = u"itemselect";

struct Notification {
  std::u16string type;        // "click", "itemselect"
  Control* sender = nullptr;  // never null when the kit delivers one
  WParam wParam = 0;
  LParam lParam = 0;
};

}  // namespace lwp::kit
