// What the kit's core needs of the system it runs on: native windows, the thread's message
// queue and timers, image decoding, text measuring, and the process. kit/win32 answers with
// the Win32 calls (HWNDs, GetMessageW, GDI+, MessageBoxW); kit/headless with a simulated desktop
// and a virtual clock for the host build.
//
// Method names stay clear of the names <windows.h> turns into macros (PostMessage, GetMessage,
// DispatchMessage, SendMessage, DrawText), so the Windows backend can include it freely.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/canvas.h"
#include "kit/types.h"

namespace lwp::kit {

class Control;
class WindowBase;
struct Notification;

// CreateWindowExW's arguments; x, y, cx and cy may be CW_USEDEFAULT_.
struct CreateParams {
  WindowHandle parent = 0;
  std::u16string className;
  std::u16string title;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
};

// One queued message (MSG without time and point).
struct Message {
  WindowHandle window = 0;
  uint32_t message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // --- windows (UI thread) ------------------------------------------------------------------
  // Creates the native window for `window`: gives it its handle (WindowBase::AttachHandle) and
  // delivers WM_CREATE through WindowBase::Dispatch before answering. Answers 0, with nothing
  // left behind, when WM_CREATE answered -1.
  virtual WindowHandle CreateNativeWindow(WindowBase& window, const CreateParams& params) = 0;
  // Destroys the window (and the windows it owns first): WM_DESTROY, then WM_NCDESTROY.
  virtual bool DestroyWindow(WindowHandle window) = 0;
  virtual bool IsWindow(WindowHandle window) = 0;
  virtual WindowHandle GetOwner(WindowHandle window) = 0;
  virtual bool ShowWindow(WindowHandle window, int command) = 0;
  virtual bool IsWindowVisible(WindowHandle window) = 0;
  virtual bool IsIconic(WindowHandle window) = 0;
  virtual bool EnableWindow(WindowHandle window, bool enable) = 0;
  virtual bool IsWindowEnabled(WindowHandle window) = 0;
  virtual void SetFocus(WindowHandle window) = 0;
  // Screen coordinates of the window (without its shadow).
  virtual Rect GetWindowRect(WindowHandle window) = 0;
  virtual void MoveWindow(WindowHandle window, const Rect& rect) = 0;
  // The work area of the monitor that holds most of the window.
  virtual Rect GetWorkArea(WindowHandle window) = 0;
  virtual void SetWindowStyle(WindowHandle window, uint32_t style, uint32_t exStyle) = 0;
  // The big and small icon from an icon group resource of the program.
  virtual void SetIcon(WindowHandle window, int resourceId) = 0;
  // The window's layout is built: shape (round corners, shadow) and paint it from now on.
  virtual void LayoutApplied(WindowHandle window) = 0;
  virtual void Invalidate(WindowHandle window) = 0;
  // DefWindowProc: what the system does with a message the window left alone (WM_CLOSE
  // destroys, WM_SYSCOMMAND minimises/maximises/restores, a caption double-click asks for
  // SC_MAXIMIZE | HTCAPTION...).
  virtual LResult DefaultProc(WindowHandle window, uint32_t message, WParam wParam,
                              LParam lParam) = 0;

  // FindWindowW(className, title): a top-level window of any program on the desktop whose class
  // is `className` and whose title is exactly `title`; 0 when there is none.
  virtual WindowHandle FindTopLevelWindow(const std::u16string& className,
                                          const std::u16string& title) = 0;
  // ShowWindow(SW_RESTORE) and SetForegroundWindow on a window of any program.
  virtual void RestoreToForeground(WindowHandle window) = 0;

  // --- messages ------------------------------------------------------------------------------
  // SendMessageW from the UI thread: delivered at once, the window's answer returned.
  virtual LResult Send(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) = 0;
  // PostMessageW. Safe from any thread.
  virtual bool Post(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) = 0;
  virtual void PostQuit(int exitCode) = 0;
  // GetMessageW: waits for the next message of this thread. Answers false for WM_QUIT (then
  // `message` holds it, the exit code in wParam).
  virtual bool NextMessage(Message& message) = 0;
  // TranslateMessage + DispatchMessageW.
  virtual void Deliver(const Message& message) = 0;
  virtual bool SetTimer(WindowHandle window, uintptr_t id, uint32_t milliseconds) = 0;
  virtual bool KillTimer(WindowHandle window, uintptr_t id) = 0;

  // --- resources ---------------------------------------------------------------------------
  // A PNG file's bytes to a bitmap; null when they do not decode.
  virtual std::unique_ptr<Image> DecodeImage(const std::vector<uint8_t>& png) = 0;
  // The size of the text on one line in the font.
  virtual Size MeasureText(const std::u16string& text, const FontSpec& font) = 0;
  // The screen's DPI (96 at 100 %), asked once for each window as it is built: windows scale
  // their layouts to it. Windows answers the system DPI (the program declares itself aware of
  // it), the host backend its setting.
  virtual int ScreenDpi() = 0;

  // --- process -------------------------------------------------------------------------------
  // MessageBoxW without owner, with the error icon.
  virtual void ShowErrorBox(const std::u16string& text) = 0;
  // Ends the process with the exit code (ExitProcess). The host backend records the code and
  // stops every message loop instead, so tests and runners go on.
  virtual void EndProcess(int exitCode) = 0;
  // GetCommandLineW: the whole command line, the program's own name first.
  virtual std::u16string CommandLine() = 0;
  // One line on the console of whoever started the program, or into the file or pipe its
  // output goes to; nothing when there is neither. Safe from any thread; the host backend puts
  // the line in its transcript.
  virtual void ConsolePrint(const std::u16string& line) = 0;

  // --- what the program did, for a transcript (the Windows backend ignores these) ----------
  virtual void NoteNotification(WindowBase& window, const Notification& notification) {}
  virtual void NoteTextChanged(WindowBase& window, Control& control) {}
  virtual void NoteDialogResult(WindowBase& window, int result) {}
};

}  // namespace lwp::kit
