// The window base of every window of the program: the layout file and window class fixed at
// construction, handlers bound by (control name, notification type), and the message rules
// every window shares (no maximise by a caption double-click; Enter, Esc and Space do nothing).
#pragma once

#include <functional>
#include <map>
#include <string>

#include "kit/window_base.h"

namespace lwp {

using kit::LParam;
using kit::LResult;
using kit::Notification;
using kit::WindowHandle;
using kit::WParam;

class IWindow : public kit::WindowBase {
 public:
  using Handler = std::function<void(Notification&)>;

  IWindow(std::u16string skinFile, std::u16string windowClassName);

  std::u16string WindowClassName() const override { return windowClassName; }
  std::u16string SkinFile() const override { return skinFile; }
  std::u16string SkinFolder() const override { return skinFolder; }

  LResult FilterMessage(uint32_t message, WParam wParam, LParam lParam) override;
  // Runs the handler bound to the sender's name and the notification's type, then the kit's
  // own handling of the notification.
  void OnNotification(Notification& notification) override;

  // Binds a member handler; a second binding of the same pair replaces the first.
  template <typename W>
  void Bind(const std::u16string& controlName, const std::u16string& notificationType,
            void (W::*handler)(Notification&)) {
    W* self = static_cast<W*>(this);
    BindHandler(controlName, notificationType,
                [self, handler](Notification& n) { (self->*handler)(n); });
  }
  void BindHandler(const std::u16string& controlName, const std::u16string& notificationType,
                   Handler handler);

  // "closebtn" and "click" give "closebtn.click".
  static std::u16string BindingKey(const std::u16string& controlName,
                                   const std::u16string& notificationType);

 protected:
  // The three rules every window applies, then the kit's default handling.
  LResult ApplyWindowRules(uint32_t message, WParam wParam, LParam lParam);

  std::u16string skinFile;
  std::u16string windowClassName;
  std::u16string skinFolder;  // always empty: layouts and images sit at the archive's root
  std::map<std::u16string, Handler> handlerMap;
};

// A modal dialog with an integer result, 0 until a handler sets it.
class DiaglogBase : public IWindow {
 public:
  DiaglogBase(std::u16string skinFile, std::u16string windowClassName);

  // Creates the dialog owned by `parent` as a tool window (no taskbar button), centres it over
  // the parent, runs it modally until it is gone and answers `result`. The value a WM_CLOSE
  // carries is not the result.
  virtual int RunModal(WindowHandle parent);

  int result = 0;
};

}  // namespace lwp
