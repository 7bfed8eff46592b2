// The two prompt dialogs: a yes/no question whose confirm button counts down from 30 seconds
// and presses itself at 0, and a message with a single button.
#pragma once

#include <string>

#include "app/iwindow.h"
#include "kit/controls.h"

namespace lwp {

class TipDialogYesNo : public DiaglogBase {
 public:
  static constexpr uintptr_t kCountdownTimer = 1;
  static constexpr int kCountdownSeconds = 30;

  explicit TipDialogYesNo(std::u16string text);

  void OnWindowInit() override;
  LResult FilterMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void OnConfirm(Notification& notification);
  void OnCancel(Notification& notification);

  std::u16string text;
  kit::Control* confirmButton = nullptr;
  int32_t secondsLeft = kCountdownSeconds;
};

class TipYesDialog : public DiaglogBase {
 public:
  explicit TipYesDialog(std::u16string text);

  void OnWindowInit() override;
  // Closes the dialog; its result stays 0.
  void OnDismiss(Notification& notification);

  std::u16string text;
};

}  // namespace lwp
