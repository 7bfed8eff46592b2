// The Windows backend of the UI kit: real top-level windows registered per window class, shown
// as layered windows painted by GDI+ into a 32-bit premultiplied bitmap (round corners keep
// their alpha), a soft shadow in a second layered window just behind, the thread's own message
// queue and timers, tooltips for controls that have one, and the process calls.
#pragma once

#include <map>
#include <memory>

#include "kit/backend.h"

namespace lwp::kit {

class Win32Backend : public Backend {
 public:
  // Starts GDI+ and the common controls; one per process, made before any window.
  Win32Backend();
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  WindowHandle CreateNativeWindow(WindowBase& window, const CreateParams& params) override;
  bool DestroyWindow(WindowHandle window) override;
  bool IsWindow(WindowHandle window) override;
  WindowHandle GetOwner(WindowHandle window) override;
  bool ShowWindow(WindowHandle window, int command) override;
  bool IsWindowVisible(WindowHandle window) override;
  bool IsIconic(WindowHandle window) override;
  bool EnableWindow(WindowHandle window, bool enable) override;
  bool IsWindowEnabled(WindowHandle window) override;
  void SetFocus(WindowHandle window) override;
  Rect GetWindowRect(WindowHandle window) override;
  void MoveWindow(WindowHandle window, const Rect& rect) override;
  Rect GetWorkArea(WindowHandle window) override;
  void SetWindowStyle(WindowHandle window, uint32_t style, uint32_t exStyle) override;
  void SetIcon(WindowHandle window, int resourceId) override;
  void LayoutApplied(WindowHandle window) override;
  void Invalidate(WindowHandle window) override;
  LResult DefaultProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) override;
  WindowHandle FindTopLevelWindow(const std::u16string& className,
                                  const std::u16string& title) override;
  void RestoreToForeground(WindowHandle window) override;
  LResult Send(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) override;
  bool Post(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) override;
  void PostQuit(int exitCode) override;
  bool NextMessage(Message& message) override;
  void Deliver(const Message& message) override;
  bool SetTimer(WindowHandle window, uintptr_t id, uint32_t milliseconds) override;
  bool KillTimer(WindowHandle window, uintptr_t id) override;
  std::unique_ptr<Image> DecodeImage(const std::vector<uint8_t>& png) override;
  Size MeasureText(const std::u16string& text, const FontSpec& font) override;
  int ScreenDpi() override;
  void ShowErrorBox(const std::u16string& text) override;
  void EndProcess(int exitCode) override;
  std::u16string CommandLine() override;
  void ConsolePrint(const std::u16string& line) override;

  struct Native;

 private:
  uintptr_t gdiplusToken_ = 0;
};

}  // namespace lwp::kit
