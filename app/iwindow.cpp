#include "app/iwindow.h"

namespace lwp {

IWindow::IWindow(std::u16string skinFile, std::u16string windowClassName)
    : skinFile(std::move(skinFile)), windowClassName(std::move(windowClassName)) {}

std::u16string IWindow::BindingKey(const std::u16string& controlName,
                                   const std::u16string& notificationType) {
  return controlName + u"." + notificationType;
}

void IWindow::BindHandler(const std::u16string& controlName, const std::u16string& notificationType,
                          Handler handler) {
  handlerMap[BindingKey(controlName, notificationType)] = std::move(handler);
}

void IWindow::OnNotification(Notification& notification) {
  if (notification.sender) {
    auto it = handlerMap.find(BindingKey(notification.sender->GetName(), notification.type));
    if (it != handlerMap.end())
      it->second(notification);
  }
  kit::WindowBase::OnNotification(notification);
}

LResult IWindow::FilterMessage(uint32_t message, WParam wParam, LParam lParam) {
  return ApplyWindowRules(message, wParam, lParam);
}

LResult IWindow::ApplyWindowRules(uint32_t message, WParam wParam, LParam lParam) {
  // A double-click on the drag area asks for SC_MAXIMIZE | HTCAPTION: the windows have a fixed
  // size and never maximise.
  if (message == win::WM_SYSCOMMAND_ && wParam == win::SC_MAXIMIZE_CAPTION_)
    return 0;
  // No key acts on a window: Enter must not press a button, Esc must not close a question (its
  // answer would be lost), Space must not click the focused button.
  if (message == win::WM_KEYDOWN_ &&
      (wParam == win::VK_RETURN_ || wParam == win::VK_ESCAPE_ || wParam == win::VK_SPACE_))
    return 0;
  return kit::WindowBase::FilterMessage(message, wParam, lParam);
}

DiaglogBase::DiaglogBase(std::u16string skinFile, std::u16string windowClassName)
    : IWindow(std::move(skinFile), std::move(windowClassName)) {}

int DiaglogBase::RunModal(WindowHandle parent) {
  if (Create(parent, u"", 0, win::WS_EX_TOOLWINDOW_)) {
    CenterWindow();
    ShowModal();
  }
  ReportResult(result);
  return result;
}

}  // namespace lwp
