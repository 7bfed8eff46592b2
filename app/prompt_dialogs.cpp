/*
 * Puts the text into each prompt as it opens and turns a button click into the `result` that
 * RunModal returns. The question also ticks once a second from 30 and at 0 sends its own confirm
 * click, so an unanswered question ends as yes. The message leaves `result` at 0.
 */
#include "app/prompt_dialogs.h"

#include "text/format.h"

namespace lwp {

namespace {

void ShowText(kit::WindowBase& window, const std::u16string& text) {
  if (kit::Control* label = window.FindControl(u"labTip"))
    label->SetText(text);
}

}  // namespace

TipDialogYesNo::TipDialogYesNo(std::u16string text)
    : DiaglogBase(u"tip.xml", u"TipDialog"), text(std::move(text)) {
  Bind(u"btnCancel", kit::kNotifyClick, &TipDialogYesNo::OnCancel);
  Bind(u"btnConfirm", kit::kNotifyClick, &TipDialogYesNo::OnConfirm);
}

void TipDialogYesNo::OnWindowInit() {
  confirmButton = FindControl(u"btnConfirm");
  ShowText(*this, text);
  // The first tick comes a second later and already shows 29, so the opening caption is written
  // here; its 30 has to match kCountdownSeconds.
  if (confirmButton)
    confirmButton->SetText(u"确定 [30S]");
  SetTimer(kCountdownTimer, 1000);
}

LResult TipDialogYesNo::FilterMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == win::WM_TIMER_) {
    if (wParam != kCountdownTimer)
      return kit::WindowBase::FilterMessage(message, wParam, lParam);
    if (secondsLeft <= 0)
      return 0;  // the countdown has already answered
    --secondsLeft;
    char16_t caption[32];
    FormatToBuffer(caption, u"确定 [%dS]", {secondsLeft});
    if (confirmButton)
      confirmButton->SetText(caption);
    if (secondsLeft == 0) {
      KillTimer(kCountdownTimer);
      // The same path as a click by the user: the binding answers yes and closes.
      SendNotify(confirmButton, kit::kNotifyClick);
    }
    return 0;
  }
  return ApplyWindowRules(message, wParam, lParam);
}

void TipDialogYesNo::OnConfirm(Notification&) {
  // Set before Close: RunModal returns `result`, and Close gets 1 for yes and no alike.
  result = 1;
  Close(1);
}

void TipDialogYesNo::OnCancel(Notification&) {
  result = 0;
  Close(1);
}

TipYesDialog::TipYesDialog(std::u16string text)
    : DiaglogBase(u"tipYes.xml", u"TipYesDialog"), text(std::move(text)) {
  Bind(u"btnConfirm", kit::kNotifyClick, &TipYesDialog::OnDismiss);
}

void TipYesDialog::OnWindowInit() {
  ShowText(*this, text);
}

void TipYesDialog::OnDismiss(Notification&) {
  Close(1);
}

}  // namespace lwp
