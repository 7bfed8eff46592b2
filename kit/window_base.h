// The window base every window of the program derives from. A window names its layout file and
// its window class; the kit builds its controls from the layout when the window is created,
// hands every window message to FilterMessage first and every control notification to
// OnNotification, and runs modal loops over an owner.
//
// A window subclass typically:
//   - answers WindowClassName() and SkinFile();
//   - overrides OnWindowInit() to find its controls (FindControl<Combo>(u"name")) and fill them;
//   - overrides OnNotification() to act on clicks, then calls WindowBase::OnNotification, which
//     does the kit's own handling of "closebtn", "minbtn", "maxbtn" and "restorebtn";
//   - overrides FilterMessage() for its own messages and returns WindowBase::FilterMessage for
//     the rest (the kit's default handling).
//   Then: Create(owner, title, style, exStyle); CenterWindow(); ShowModal().
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/backend.h"
#include "kit/control.h"
#include "kit/notification.h"
#include "kit/win_messages.h"
#include "kit/window_layout.h"

namespace lwp::kit {

class WindowBase : public ControlHost {
 public:
  WindowBase();
  ~WindowBase() override;
  WindowBase(const WindowBase&) = delete;
  WindowBase& operator=(const WindowBase&) = delete;

  // --- what the window says about itself (asked while it is created) --------------------------
  virtual std::u16string WindowClassName() const = 0;
  virtual std::u16string SkinFile() const = 0;
  // Folder of the layout and images inside the skin archive; empty for its root.
  virtual std::u16string SkinFolder() const { return {}; }

  // --- hooks ----------------------------------------------------------------------------------
  // Sees every message of the window first; what it answers is the message's result. This
  // version is the kit's default handling (DefaultMessage).
  virtual LResult FilterMessage(uint32_t message, WParam wParam, LParam lParam);
  // Sees every notification of the window's controls. This version is the kit's own handling
  // (BuiltInNotification); overrides call it after their own work.
  virtual void OnNotification(Notification& notification);
  // Runs once the controls are built and the window has its size, before it is shown.
  virtual void OnWindowInit() {}
  // The native window is gone (after WM_NCDESTROY).
  virtual void OnFinalMessage() {}

  // --- window operations ------------------------------------------------------------------------
  // Creates the native window (CreateWindowExW), which builds the layout and runs OnWindowInit.
  // Answers the handle, or 0 when the window could not be created or its layout not loaded.
  WindowHandle Create(WindowHandle parent, const std::u16string& title, uint32_t style,
                      uint32_t exStyle, int x = win::CW_USEDEFAULT_, int y = win::CW_USEDEFAULT_,
                      int cx = win::CW_USEDEFAULT_, int cy = win::CW_USEDEFAULT_);
  // Centres the window over its owner when the owner is shown and not minimised, otherwise on
  // the work area of its monitor, and keeps it inside that work area.
  void CenterWindow();
  // The big and small icon from the program's icon group `resourceId`.
  void SetIcon(int resourceId);
  // Shows the window, disables its owner and runs the message loop until the window is gone.
  // A posted WM_CLOSE re-enables and focuses the owner before it is delivered; a quit message
  // ends the loop and is posted again for the loop outside. Answers the wParam of the last
  // WM_CLOSE taken from the queue for this window (0 when none).
  int ShowModal();
  void ShowWindow(bool show = true);
  // Posts WM_CLOSE with `code` when the window exists.
  void Close(WParam code = 1);

  bool Post(uint32_t message, WParam wParam = 0, LParam lParam = 0);
  LResult Send(uint32_t message, WParam wParam = 0, LParam lParam = 0);
  // Window timers: WM_TIMER with wParam `id` every `milliseconds`.
  bool SetTimer(uintptr_t id, uint32_t milliseconds);
  bool KillTimer(uintptr_t id);

  WindowHandle GetHandle() const { return handle_; }
  // The native window exists.
  bool IsWindow() const;
  uint32_t GetStyle() const { return style_; }
  uint32_t GetExStyle() const { return exStyle_; }

  // --- controls --------------------------------------------------------------------------------
  Control* GetRoot() const { return layout_ ? layout_->root.get() : nullptr; }
  const WindowLayout* GetLayout() const { return layout_.get(); }
  Control* FindControl(std::u16string_view name) const;
  template <typename T>
  T* FindControl(std::u16string_view name) const {
    return dynamic_cast<T*>(FindControl(name));
  }
  // Sends a notification for the control synchronously, as if the control had sent it.
  void SendNotify(Control* control, std::u16string_view type, WParam wParam = 0, LParam lParam = 0);
  // Every named control with its text, in layout order.
  std::vector<std::pair<std::u16string, std::u16string>> NamedTexts() const;
  // Places the controls now if anything changed since the last layout pass.
  void UpdateLayout();
  // The control under a point of the window that takes mouse input, or null.
  Control* ControlAt(Point point);
  // HTCAPTION_ on the drag area outside controls that take the mouse, else HTCLIENT_.
  int HitTest(Point point);
  Control* GetFocusedControl() const { return focus_; }
  // The control under the mouse (for tooltips), or null.
  Control* GetHotControl() const { return hot_; }
  // The layout's font by id; -1 or an unknown id give the default font.
  const FontSpec& Font(int id) const override;
  // The scale the window's layout was built at (96 DPI before it is built).
  DpiScale Scale() const override { return scale_; }
  const std::vector<std::u16string>& LayoutProblems() const { return layoutProblems_; }

  // --- painting ---------------------------------------------------------------------------------
  // The window's size from its layout (its client area; the shadow lies outside it).
  Size GetClientSize() const;
  // Paints the window at the canvas's origin, clipped to its round corners.
  void Paint(Canvas& canvas);
  // Paints the window's shadow around `windowRect`.
  void PaintShadow(Canvas& canvas, const Rect& windowRect) const;

  // --- for backends and the window classes above the kit ----------------------------------------
  // Entry of every message from the backend.
  LResult Dispatch(uint32_t message, WParam wParam, LParam lParam);
  void AttachHandle(WindowHandle handle) { handle_ = handle; }
  // Records a dialog's answer in the transcript of the host build.
  void ReportResult(int result);

 protected:
  // The kit's handling of a message: builds the window on WM_CREATE, turns mouse input into
  // clicks, answers the drag area for WM_NCHITTEST; Esc closes, Enter and Space click the
  // focused button; everything else goes to the system's default (DefWindowProc).
  LResult DefaultMessage(uint32_t message, WParam wParam, LParam lParam);
  // The kit's own dispatch of a click by the sender's name: "closebtn" posts WM_CLOSE with
  // wParam 1, "minbtn", "maxbtn" and "restorebtn" send the matching WM_SYSCOMMAND.
  void BuiltInNotification(Notification& notification);

  // ControlHost.
  void Notify(Control& sender, std::u16string_view type, WParam wParam, LParam lParam) override;
  void ControlTextChanged(Control& control) override;
  void NeedLayout() override { layoutDirty_ = true; }
  void NeedPaint() override;
  void ControlRemoved(Control& control) override;
  Size MeasureText(const std::u16string& text, const FontSpec& font) override;
  const Image* SkinImage(const std::u16string& file) override;
  Color DefaultTextColor() const override;

 private:
  bool BuildFromSkin();
  void MouseDown(Point point);
  void MouseUp(Point point);
  void MouseMove(Point point);
  void SetFocusedControl(Control* control);

  WindowHandle handle_ = 0;
  uint32_t style_ = 0;
  uint32_t exStyle_ = 0;
  bool detached_ = false;  // the derived window is being destroyed: no more hooks
  std::unique_ptr<WindowLayout> layout_;
  DpiScale scale_;
  FontSpec fallbackFont_;  // for a layout without fonts, at the window's scale
  std::vector<std::u16string> layoutProblems_;
  bool layoutDirty_ = true;
  Control* capture_ = nullptr;
  Control* hot_ = nullptr;
  Control* focus_ = nullptr;
};

}  // namespace lwp::kit
