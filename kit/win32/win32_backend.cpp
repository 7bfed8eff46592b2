/*
 * Runs the kit's windows on Win32: it creates them, carries their messages to WindowBase and puts
 * their painted content on the screen. CreateNativeWindow hands the WindowBase to WindowProc,
 * which records it under its HWND in a map that the rest of the code looks up until the window is
 * destroyed. Once LayoutApplied has marked a window as layered, Invalidate posts a private
 * message, and WindowProc answers it by painting into a bitmap that replaces the window's content.
 * Shadow and tooltip windows follow their main window from the same procedure. The map has no
 * lock, so windows belong on one thread.
 */
#include "kit/win32/win32_backend.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <string>

#include "kit/control.h"
#include "kit/kit.h"
#include "kit/win32/gdiplus_canvas.h"
#include "kit/win32/win32_headers.h"
// After <windows.h>.
#include <commctrl.h>
#include <windowsx.h>
#include "kit/window_base.h"

namespace lwp::kit {

namespace {

const wchar_t* W(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}
HWND H(WindowHandle h) {
  return reinterpret_cast<HWND>(h);
}
WindowHandle K(HWND h) {
  return reinterpret_cast<WindowHandle>(h);
}

constexpr wchar_t kShadowClass[] = L"localWinPE.Shadow";

}  // namespace

// What the backend keeps beside each window of the kit.
struct Win32Backend::Native {
  // Not owned. Set on WM_NCCREATE from the pointer given to CreateNativeWindow.
  WindowBase* window = nullptr;
  // Set by LayoutApplied and not cleared again; until then PaintNow draws nothing and DefaultProc
  // leaves the frame to Windows.
  bool layered = false;
  // True while a paint message is waiting in the queue, so further invalidations post nothing.
  bool paintQueued = false;
  bool tracking = false;  // TrackMouseEvent asked for WM_MOUSELEAVE
  HWND shadow = nullptr;
  int shadowMargin = 0;
  HWND tooltip = nullptr;
  // The control the tooltip was last set up for, or null while it is switched off. Used to notice
  // a change.
  const Control* tipControl = nullptr;
};

namespace {

// A map keeps its elements in place, so a Native pointer survives the creation of other windows.
// It dies with its own entry, on WM_NCDESTROY.
std::map<HWND, Win32Backend::Native> natives;
std::set<std::u16string> registeredClasses;
UINT paintMessage = 0;  // our own "repaint now", coalescing invalidations into one paint

Win32Backend::Native* NativeOf(HWND hwnd) {
  auto it = natives.find(hwnd);
  return it == natives.end() ? nullptr : &it->second;
}

// Shows a premultiplied 32-bit picture of `size` as the layered window's content at `origin`.
template <typename PaintFn>
void PresentLayered(HWND hwnd, POINT origin, SIZE size, PaintFn paint) {
  // An empty size cannot be given a bitmap, so the window keeps what it showed before.
  if (size.cx <= 0 || size.cy <= 0)
    return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = size.cx;
  info.bmiHeader.biHeight = -size.cy;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib && bits) {
    // Starts from fully transparent pixels, so what paint leaves untouched lets the desktop show
    // through. At 4 bytes a pixel, 200 by 100 clears 80000 bytes.
    memset(bits, 0, size_t(size.cx) * size.cy * 4);
    {
      // GDI+ draws straight into the memory of the DIB. Rows of 32-bit pixels need no padding, so
      // the stride is just width times 4, and the premultiplied format is the one AC_SRC_ALPHA
      // expects.
      Gdiplus::Bitmap surface(size.cx, size.cy, size.cx * 4, PixelFormat32bppPARGB,
                              static_cast<BYTE*>(bits));
      Gdiplus::Graphics graphics(&surface);
      GdiplusCanvas canvas(graphics);
      paint(canvas);
      // The drawing has to be complete before GDI reads the same bits below.
      graphics.Flush(Gdiplus::FlushIntentionSync);
    }
    HGDIOBJ old = SelectObject(memory, dib);
    POINT zero{0, 0};
    // The constant alpha of 255 changes nothing, so transparency comes from the pixels alone.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(hwnd, screen, &origin, &size, memory, &zero, 0, &blend, ULW_ALPHA);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
  }
  if (dib)
    DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

void PaintNow(HWND hwnd, Win32Backend::Native& n) {
  // Cleared before painting, so an Invalidate made during Paint queues another round instead of
  // being lost.
  n.paintQueued = false;
  if (!n.layered || !n.window)
    return;
  RECT r;
  ::GetWindowRect(hwnd, &r);
  SIZE size{r.right - r.left, r.bottom - r.top};
  PresentLayered(hwnd, POINT{r.left, r.top}, size,
                 [&](Canvas& canvas) { n.window->Paint(canvas); });
}

// The shadow window sits right behind its window, `shadowMargin` larger on every side.
void PlaceShadow(HWND hwnd, Win32Backend::Native& n, bool repaint) {
  if (!n.shadow)
    return;
  // A minimised or maximised window shows no shadow, nor does a hidden one.
  const bool shown = ::IsWindowVisible(hwnd) && !::IsIconic(hwnd) && !::IsZoomed(hwnd);
  if (!shown) {
    ::ShowWindow(n.shadow, SW_HIDE);
    return;
  }
  RECT r;
  ::GetWindowRect(hwnd, &r);
  const int m = n.shadowMargin;
  // A 400 by 300 window at (100, 100) with margin 10 gets a 420 by 320 shadow window at (90, 90).
  // PaintShadow then receives {10, 10, 410, 310}, the main window's area in the shadow's own
  // coordinates.
  const int w = r.right - r.left + 2 * m, h = r.bottom - r.top + 2 * m;
  RECT old;
  ::GetWindowRect(n.shadow, &old);
  // A layered window keeps its picture when it moves, so only a new size needs painting. The
  // shadow is created with size zero, which makes its first placement count as resized.
  const bool resized = old.right - old.left != w || old.bottom - old.top != h;
  // Giving hwnd as the window to insert after puts the shadow directly behind it, without
  // activating it.
  SetWindowPos(n.shadow, hwnd, r.left - m, r.top - m, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  if (repaint || resized) {
    WindowBase* window = n.window;
    PresentLayered(n.shadow, POINT{r.left - m, r.top - m}, SIZE{w, h}, [&](Canvas& canvas) {
      window->PaintShadow(canvas, {m, m, w - m, h - m});
    });
  }
}

void UpdateTooltip(HWND hwnd, Win32Backend::Native& n) {
  const Control* hot = n.window ? n.window->GetHotControl() : nullptr;
  if (hot && hot->GetToolTip().empty())
    hot = nullptr;
  // Mouse moves within one control end here, so the tooltip is not reset at each of them.
  if (hot == n.tipControl)
    return;
  n.tipControl = hot;
  if (!hot) {
    if (n.tooltip)
      SendMessageW(n.tooltip, TTM_ACTIVATE, FALSE, 0);
    return;
  }
  TOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.hwnd = hwnd;
  // One tool per window is enough: its rectangle and text are changed for each new control, always
  // under this same id.
  tool.uId = 1;
  // Lets the tooltip watch the window's mouse messages itself, so nothing has to be relayed to it.
  tool.uFlags = TTF_SUBCLASS;
  const Rect& pos = hot->GetPos();
  tool.rect = RECT{pos.left, pos.top, pos.right, pos.bottom};
  std::u16string text = hot->GetToolTip();
  tool.lpszText = const_cast<wchar_t*>(W(text));
  if (!n.tooltip) {
    // Created only when a tip is first needed. The main window owns it, so Windows destroys the
    // two together.
    n.tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (!n.tooltip)
      return;
    // Setting a maximum width also lets the tip wrap over several lines. The 400 is scaled to the
    // window's DPI.
    SendMessageW(n.tooltip, TTM_SETMAXTIPWIDTH, 0, n.window->Scale().Length(400));
    SendMessageW(n.tooltip, TTM_ADDTOOLW, 0, LPARAM(&tool));
  } else {
    SendMessageW(n.tooltip, TTM_NEWTOOLRECTW, 0, LPARAM(&tool));
    SendMessageW(n.tooltip, TTM_UPDATETIPTEXTW, 0, LPARAM(&tool));
  }
  SendMessageW(n.tooltip, TTM_ACTIVATE, TRUE, 0);
}

LRESULT CALLBACK ShadowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Mouse hits pass through the shadow, and a click never activates it.
  if (msg == WM_NCHITTEST)
    return HTTRANSPARENT;
  if (msg == WM_MOUSEACTIVATE)
    return MA_NOACTIVATE;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The first message that carries the CreateWindowExW parameter. The entry and the handle are set
  // before the dispatch below, so the window object already knows its handle when it receives this
  // message. Messages that arrive earlier find no entry and get the default handling.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* window = static_cast<WindowBase*>(cs->lpCreateParams);
    natives[hwnd].window = window;
    window->AttachHandle(K(hwnd));
  }
  Win32Backend::Native* n = NativeOf(hwnd);
  if (!n || !n->window)
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  // The zero test matters if registration failed: the id would then equal WM_NULL, which others
  // may send.
  if (msg == paintMessage && paintMessage != 0) {
    PaintNow(hwnd, *n);
    return 0;
  }
  WindowBase* window = n->window;
  switch (msg) {
    case WM_MOUSEMOVE:
      if (!n->tracking) {
        // Windows drops the request once it has sent WM_MOUSELEAVE, so it is made again at the
        // first move after each leave.
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
        n->tracking = TrackMouseEvent(&track) != FALSE;
      }
      break;
    case WM_MOUSELEAVE:
      n->tracking = false;
      break;
    case WM_LBUTTONDOWN:
      // Presses released outside the window still reach it, so a drag off a button un-pushes it.
      ::SetCapture(hwnd);
      break;
    default:
      break;
  }
  LRESULT result = window->Dispatch(msg, wParam, lParam);
  // The window object may have gone with WM_NCDESTROY: look it up again.
  n = NativeOf(hwnd);
  if (!n)
    return result;
  switch (msg) {
    case WM_LBUTTONUP:
      // The capture may have moved to another window during the dispatch, and then it is not ours
      // to release.
      if (::GetCapture() == hwnd)
        ::ReleaseCapture();
      break;
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
      // Runs after the dispatch, so it sees the hot control as the window left it after this mouse
      // message.
      UpdateTooltip(hwnd, *n);
      break;
    case WM_WINDOWPOSCHANGED:
    case WM_SHOWWINDOW:
    case WM_SIZE:
      // Painted at once rather than queued, so the picture already has the new size when the
      // shadow is placed around it.
      if (msg == WM_SIZE && n->layered)
        PaintNow(hwnd, *n);
      PlaceShadow(hwnd, *n, false);
      break;
    case WM_NCDESTROY:
      // The shadow was created without an owner, so Windows does not destroy it along with the
      // main window.
      if (n->shadow)
        ::DestroyWindow(n->shadow);
      natives.erase(hwnd);
      break;
    default:
      break;
  }
  return result;
}

void RegisterClassFor(const std::u16string& className) {
  if (registeredClasses.count(className))
    return;
  HINSTANCE instance = static_cast<HINSTANCE>(InstanceHandle());
  if (!instance)
    instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  // CS_DBLCLKS: double-clicks on the drag area reach the window as the system's caption
  // double-click, which the windows decide about.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = W(className);
  // A class that already exists counts as registered. After any other failure the name is not
  // recorded, so the next window tries again.
  if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
    registeredClasses.insert(className);
}

}  // namespace

// Has to run before the first window is created: canvases need GDI+, tooltips need the common
// controls, and Invalidate and WindowProc need the id of the paint message.
Win32Backend::Win32Backend() {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  // The token stays unset if startup fails, and the destructor then skips the shutdown.
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok)
    gdiplusToken_ = token;
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  paintMessage = RegisterWindowMessageW(L"localWinPE.Paint");
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ShadowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kShadowClass;
  RegisterClassExW(&wc);
}

Win32Backend::~Win32Backend() {
  if (gdiplusToken_)
    Gdiplus::GdiplusShutdown(gdiplusToken_);
}

WindowHandle Win32Backend::CreateNativeWindow(WindowBase& window, const CreateParams& p) {
  RegisterClassFor(p.className);
  HINSTANCE instance = static_cast<HINSTANCE>(InstanceHandle());
  if (!instance)
    instance = GetModuleHandleW(nullptr);
  // WindowProc picks the last argument out of WM_NCCREATE, so the window is in the map and has its
  // handle before this call returns. The result is 0 when creation fails.
  HWND hwnd = CreateWindowExW(p.exStyle, W(p.className), W(p.title), p.style, p.x, p.y, p.cx, p.cy,
                              H(p.parent), nullptr, instance, &window);
  return K(hwnd);
}

bool Win32Backend::DestroyWindow(WindowHandle window) {
  return ::DestroyWindow(H(window)) != FALSE;
}

bool Win32Backend::IsWindow(WindowHandle window) {
  return window && ::IsWindow(H(window));
}

WindowHandle Win32Backend::GetOwner(WindowHandle window) {
  return K(::GetWindow(H(window), GW_OWNER));
}

bool Win32Backend::ShowWindow(WindowHandle window, int command) {
  // The result tells whether the window was visible before, not whether the call worked. The entry
  // is looked up afterwards because showing a window runs its message handlers.
  bool was = ::ShowWindow(H(window), command) != FALSE;
  if (Native* n = NativeOf(H(window)))
    PlaceShadow(H(window), *n, false);
  return was;
}

bool Win32Backend::IsWindowVisible(WindowHandle window) {
  return ::IsWindowVisible(H(window)) != FALSE;
}

bool Win32Backend::IsIconic(WindowHandle window) {
  return ::IsIconic(H(window)) != FALSE;
}

bool Win32Backend::EnableWindow(WindowHandle window, bool enable) {
  // True when the window was disabled before the call, as Win32 reports it.
  return ::EnableWindow(H(window), enable) != FALSE;
}

bool Win32Backend::IsWindowEnabled(WindowHandle window) {
  return ::IsWindowEnabled(H(window)) != FALSE;
}

void Win32Backend::SetFocus(WindowHandle window) {
  ::SetFocus(H(window));
}

Rect Win32Backend::GetWindowRect(WindowHandle window) {
  RECT r{};
  ::GetWindowRect(H(window), &r);
  return {r.left, r.top, r.right, r.bottom};
}

void Win32Backend::MoveWindow(WindowHandle window, const Rect& rect) {
  // SetWindowPos wants a position and a size, so the far edges are turned into width and height.
  // Stacking order and activation stay as they are.
  SetWindowPos(H(window), nullptr, rect.left, rect.top, rect.Width(), rect.Height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect Win32Backend::GetWorkArea(WindowHandle window) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  HMONITOR monitor = MonitorFromWindow(H(window), MONITOR_DEFAULTTONEAREST);
  // Without a usable monitor the work area of the primary screen is returned.
  if (!monitor || !GetMonitorInfoW(monitor, &info)) {
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return {r.left, r.top, r.right, r.bottom};
  }
  return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

void Win32Backend::SetWindowStyle(WindowHandle window, uint32_t style, uint32_t exStyle) {
  HWND hwnd = H(window);
  Native* n = NativeOf(hwnd);
  // The caller's style may lack this bit, and losing it would drop the content set by
  // UpdateLayeredWindow.
  if (n && n->layered)
    exStyle |= WS_EX_LAYERED;
  SetWindowLongW(hwnd, GWL_STYLE, LONG(style));
  SetWindowLongW(hwnd, GWL_EXSTYLE, LONG(exStyle));
  // Windows applies changed frame styles only after a call with SWP_FRAMECHANGED; position, size
  // and order are left alone.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void Win32Backend::SetIcon(WindowHandle window, int resourceId) {
  HINSTANCE instance = static_cast<HINSTANCE>(InstanceHandle());
  if (!instance)
    instance = GetModuleHandleW(nullptr);
  // Large and small icons are loaded separately, each at the size the system asks for, rather than
  // scaled from one. LR_SHARED leaves their lifetime to Windows, so they must not be destroyed
  // here.
  auto load = [&](int metricX, int metricY) {
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                                         GetSystemMetrics(metricX), GetSystemMetrics(metricY),
                                         LR_DEFAULTCOLOR | LR_SHARED));
  };
  if (HICON big = load(SM_CXICON, SM_CYICON))
    SendMessageW(H(window), WM_SETICON, ICON_BIG, LPARAM(big));
  if (HICON small = load(SM_CXSMICON, SM_CYSMICON))
    SendMessageW(H(window), WM_SETICON, ICON_SMALL, LPARAM(small));
}

void Win32Backend::LayoutApplied(WindowHandle window) {
  HWND hwnd = H(window);
  Native* n = NativeOf(hwnd);
  if (!n)
    return;
  // Set before the frame is recomputed, because DefaultProc removes the borders only for a window
  // marked as layered.
  n->layered = true;
  SetWindowLongW(hwnd, GWL_EXSTYLE, GetWindowLongW(hwnd, GWL_EXSTYLE) | WS_EX_LAYERED);
  // The frame is computed again without borders, so the client area is the whole window and
  // mouse positions match the layout's coordinates.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  const WindowLayout* layout = n->window->GetLayout();
  // A window gets one shadow window at most; applying a layout again keeps the first one and its
  // margin.
  if (layout && !layout->shadow.IsEmpty() && !n->shadow) {
    // One margin serves all four sides, so the larger extent is taken: a shadow size of 8 by 12
    // gives 12.
    n->shadowMargin = std::max(layout->shadow.size.cx, layout->shadow.size.cy);
    n->shadow = CreateWindowExW(
        WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kShadowClass, L"",
        WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  // A layered window shows nothing until its first UpdateLayeredWindow, so this paint does not
  // wait for the queue.
  PaintNow(hwnd, *n);
}

void Win32Backend::Invalidate(WindowHandle window) {
  Native* n = NativeOf(H(window));
  if (!n || n->paintQueued)
    return;
  // If posting fails the flag stays false, and the next call tries again. Three calls in a row
  // otherwise lead to a single paint.
  n->paintQueued = PostMessageW(H(window), paintMessage, 0, 0) != FALSE;
}

LResult Win32Backend::DefaultProc(WindowHandle window, uint32_t message, WParam wParam,
                                  LParam lParam) {
  HWND hwnd = H(window);
  Native* n = NativeOf(hwnd);
  if (n && n->layered) {
    // These messages would make Windows reserve or draw a frame over the layout; the rest go on to
    // DefWindowProcW. Returning 0 for WM_NCCALCSIZE makes the client area the whole window, and
    // TRUE for WM_NCACTIVATE accepts the change of activation without drawing a caption.
    switch (message) {
      case WM_NCCALCSIZE:
        // The layout paints the whole window: no system frame.
        if (wParam)
          return 0;
        break;
      case WM_NCPAINT:
        return 0;
      case WM_NCACTIVATE:
        return TRUE;
      case WM_GETMINMAXINFO: {
        const WindowLayout* layout = n->window->GetLayout();
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        // A limit applies only when both of its sides are positive: {800, 0} leaves the system's
        // own values in place.
        if (layout && layout->minSize.cx > 0 && layout->minSize.cy > 0)
          info->ptMinTrackSize = POINT{layout->minSize.cx, layout->minSize.cy};
        if (layout && layout->maxSize.cx > 0 && layout->maxSize.cy > 0) {
          info->ptMaxTrackSize = POINT{layout->maxSize.cx, layout->maxSize.cy};
          // Maximising obeys the same limit as dragging the border.
          info->ptMaxSize = info->ptMaxTrackSize;
        }
        return 0;
      }
      default:
        break;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

WindowHandle Win32Backend::FindTopLevelWindow(const std::u16string& className,
                                              const std::u16string& title) {
  return K(FindWindowW(W(className), W(title)));
}

void Win32Backend::RestoreToForeground(WindowHandle window) {
  ::ShowWindow(H(window), SW_RESTORE);
  SetForegroundWindow(H(window));
}

LResult Win32Backend::Send(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return SendMessageW(H(window), message, wParam, lParam);
}

bool Win32Backend::Post(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return PostMessageW(H(window), message, wParam, lParam) != FALSE;
}

void Win32Backend::PostQuit(int exitCode) {
  PostQuitMessage(exitCode);
}

bool Win32Backend::NextMessage(Message& message) {
  MSG msg{};
  // Despite its type, the result has three cases: -1 for an error, 0 for WM_QUIT and nonzero for
  // other messages. At WM_QUIT the message is still filled in, so the caller finds the exit code
  // in wParam.
  BOOL got = GetMessageW(&msg, nullptr, 0, 0);
  message = {K(msg.hwnd), msg.message, msg.wParam, msg.lParam};
  if (got == -1) {
    // Only an invalid argument makes GetMessage fail; answer it as the end of the loop.
    message.message = WM_QUIT;
    message.wParam = 0;
    return false;
  }
  return got != FALSE;
}

void Win32Backend::Deliver(const Message& message) {
  MSG msg{};
  msg.hwnd = H(message.window);
  msg.message = message.message;
  msg.wParam = message.wParam;
  msg.lParam = message.lParam;
  // Message has no time or position, so both are taken from the last message this thread
  // retrieved. They fit only if Deliver follows NextMessage for the same message.
  msg.time = GetMessageTime();
  DWORD pos = GetMessagePos();
  // The macros read signed halves, as screens left of or above the primary one have negative
  // coordinates.
  msg.pt = POINT{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
  // Turns key presses into WM_CHAR messages, which text input depends on.
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

bool Win32Backend::SetTimer(WindowHandle window, uintptr_t id, uint32_t milliseconds) {
  // Without a callback the timer arrives as WM_TIMER at the window's own procedure.
  return ::SetTimer(H(window), id, milliseconds, nullptr) != 0;
}

bool Win32Backend::KillTimer(WindowHandle window, uintptr_t id) {
  return ::KillTimer(H(window), id) != FALSE;
}

std::unique_ptr<Image> Win32Backend::DecodeImage(const std::vector<uint8_t>& png) {
  return DecodePng(png);
}

Size Win32Backend::MeasureText(const std::u16string& text, const FontSpec& font) {
  // Measuring needs a Graphics but draws nothing, so one pixel is enough. The text hint matches
  // the one GdiplusCanvas sets, since the hint affects glyph widths.
  Gdiplus::Bitmap one(1, 1, PixelFormat32bppPARGB);
  Gdiplus::Graphics graphics(&one);
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  return MeasureTextWith(graphics, text, font);
}

int Win32Backend::ScreenDpi() {
  // The program's manifest declares it aware of the system DPI, so the screen's DC tells the
  // real DPI and the system leaves our pixels alone. GetDeviceCaps answers on every Windows
  // the program runs on, where GetDpiForWindow and its kin begin only with Windows 10.
  struct ScreenDc {
    HDC dc = GetDC(nullptr);
    ~ScreenDc() {
      if (dc)
        ReleaseDC(nullptr, dc);
    }
  } screen;
  const int dpi = screen.dc ? GetDeviceCaps(screen.dc, LOGPIXELSX) : 0;
  return dpi > 0 ? dpi : kBaseDpi;
}

void Win32Backend::ShowErrorBox(const std::u16string& text) {
  MessageBoxW(nullptr, W(text), L"", MB_OK | MB_ICONERROR);
}

void Win32Backend::EndProcess(int exitCode) {
  // Does not return, and the destructors of objects on the calling stack do not run.
  ExitProcess(UINT(exitCode));
}

std::u16string Win32Backend::CommandLine() {
  const wchar_t* line = GetCommandLineW();
  return line ? std::u16string(reinterpret_cast<const char16_t*>(line)) : std::u16string();
}

namespace {

// Where console lines go, found once: output redirected to a file or a pipe is already in the
// standard handle; otherwise a GUI program has no console and borrows its parent's, if any.
HANDLE ConsoleOutput() {
  // The lambda runs on the first call only, and C++ makes other threads wait for it. The handle is
  // kept until the process ends.
  static const HANDLE handle = [] {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN)
      return out;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
      return INVALID_HANDLE_VALUE;
    // CONOUT$ names the screen buffer of the console just attached, which the standard handle does
    // not refer to.
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  }();
  return handle;
}

std::mutex consoleLock;

}  // namespace

void Win32Backend::ConsolePrint(const std::u16string& line) {
  HANDLE out = ConsoleOutput();
  if (out == INVALID_HANDLE_VALUE)
    return;
  std::u16string text = line + u"\r\n";
  // Keeps lines from different threads from mixing.
  std::lock_guard<std::mutex> hold(consoleLock);
  DWORD mode = 0;
  DWORD written = 0;
  // Succeeds only for a console handle, which is how a console is told from a file or a pipe.
  if (GetConsoleMode(out, &mode)) {
    // A real console shows UTF-16 as it is, whatever its code page.
    WriteConsoleW(out, text.data(), DWORD(text.size()), &written, nullptr);
    return;
  }
  // A file or a pipe gets UTF-8, which every reader of a log can take.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(text.data()),
                                  int(text.size()), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0)
    return;
  // The first call only counts the bytes and the second fills them in. The length is passed
  // explicitly, so no terminator is included: one Chinese character plus the line end is 3 UTF-16
  // units and 5 bytes.
  std::string utf8(size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(text.data()), int(text.size()),
                      utf8.data(), bytes, nullptr, nullptr);
  WriteFile(out, utf8.data(), DWORD(utf8.size()), &written, nullptr);
}

}  // namespace lwp::kit
