/*
 * Simulates a desktop in memory: windows, focus, a message queue, timers and a user, all under a
 * virtual clock. A message loop takes messages from NextMessage and hands them to Deliver until
 * NextMessage answers false; that function also moves the clock, fires timers and gives the user a
 * turn. The input calls check their target and mostly post messages, which take effect when the
 * loop delivers them. What happens is recorded through Emit until ended_ is set. Other threads can
 * come in through Post, which touches only the queue and live_, the set of existing handles, both
 * under queueMutex_.
 */
#include "kit/headless/headless_backend.h"

#include <algorithm>

#include "kit/controls.h"
#include "kit/headless/cairo_canvas.h"
#include "kit/headless/snapshot.h"
#include "kit/window_base.h"
#include "text/wide.h"

namespace lwp::kit {

namespace {

// Windows never runs a timer faster than this (USER_TIMER_MINIMUM).
constexpr uint32_t kShortestTimer = 10;
// The size of a window created with CW_USEDEFAULT_ as its width.
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

}  // namespace

HeadlessBackend::HeadlessBackend() = default;
HeadlessBackend::~HeadlessBackend() = default;

std::vector<KitEvent> HeadlessBackend::EventsOf(KitEvent::Kind kind) const {
  std::vector<KitEvent> out;
  for (const auto& e : events_) {
    if (e.kind == kind)
      out.push_back(e);
  }
  return out;
}

const HeadlessBackend::WindowInfo* HeadlessBackend::Info(WindowHandle window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

// The pointer is good only while the window is registered. A dispatched message may destroy the
// window, so code that goes on afterwards looks it up again.
HeadlessBackend::WindowInfo* HeadlessBackend::Find(WindowHandle window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

std::vector<WindowHandle> HeadlessBackend::Windows() const {
  return order_;
}

WindowHandle HeadlessBackend::FindWindow(const std::u16string& className) const {
  // Searches from the newest window, so the latest of several with the same class is found.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    if (windows_.at(*it).className == className)
      return *it;
  }
  return 0;
}

void HeadlessBackend::Emit(KitEvent event) {
  // Once the process has ended (or the run stalled) nothing more happens on the desktop; the
  // loops and objects that still unwind here would not exist in the real program.
  if (ended_)
    return;
  // The mutex is recursive because an observer may set off another event on the same thread while
  // it is being told of this one.
  std::lock_guard<std::recursive_mutex> hold(eventsMutex_);
  // The time is set here, so callers need not fill it in.
  event.timeMs = now_;
  events_.push_back(event);
  if (observer_)
    observer_->OnEvent(events_.back());
}

// Takes the class name from the registered window, so an event about a window's end must be built
// before the window is erased.
KitEvent HeadlessBackend::EventFor(KitEvent::Kind kind, WindowHandle window) {
  KitEvent e{kind};
  e.window = window;
  if (const WindowInfo* info = Find(window))
    e.windowClass = info->className;
  return e;
}

// --- windows -------------------------------------------------------------------------------------

WindowHandle HeadlessBackend::CreateNativeWindow(WindowBase& window, const CreateParams& p) {
  if (p.parent && !Find(p.parent))
    return 0;
  WindowHandle handle = nextHandle_;
  // Handles only count upwards here, so a stale handle does not come to mean a newer window.
  nextHandle_ += 0x10;
  WindowInfo info;
  info.window = &window;
  info.className = p.className;
  info.title = p.title;
  info.style = p.style;
  info.exStyle = p.exStyle;
  info.owner = p.parent;
  // As on Windows, a default x makes y default too, and a default width does the same for the
  // height. With a work area starting at 0,0 an all-default window gets the rectangle 40, 40, 680,
  // 520.
  int x = p.x == win::CW_USEDEFAULT_ ? workArea_.left + 40 : p.x;
  int y = p.x == win::CW_USEDEFAULT_ ? workArea_.top + 40 : p.y;
  int cx = p.cx == win::CW_USEDEFAULT_ ? kDefaultWidth : p.cx;
  int cy = p.cx == win::CW_USEDEFAULT_ ? kDefaultHeight : p.cy;
  info.rect = {x, y, x + cx, y + cy};
  info.enabled = !(p.style & win::WS_DISABLED_);
  windows_[handle] = info;
  order_.push_back(handle);
  {
    // The handle goes live before WM_CREATE_, so messages the window posts to itself while being
    // created are accepted.
    std::lock_guard<std::mutex> lock(queueMutex_);
    live_.insert(handle);
  }
  window.AttachHandle(handle);
  // An answer of -1 refuses the creation. The window then goes through the normal destruction and
  // the caller gets 0.
  if (window.Dispatch(win::WM_CREATE_, 0, 0) == -1) {
    DestroyWindow(handle);
    return 0;
  }
  // The handler may have destroyed the window itself without refusing.
  if (!Find(handle))
    return 0;
  // Showing comes after creation, so the texts in the WindowShown event are those the handler has
  // set up.
  if (p.style & win::WS_VISIBLE_)
    ShowWindow(handle, win::SW_SHOWNORMAL_);
  return handle;
}

bool HeadlessBackend::DestroyWindow(WindowHandle window) {
  WindowInfo* info = Find(window);
  if (!info)
    return false;
  // Owned windows go first, as on Windows.
  std::vector<WindowHandle> owned;
  // The handles are collected first because each destruction changes order_.
  for (WindowHandle h : order_) {
    if (windows_.at(h).owner == window)
      owned.push_back(h);
  }
  for (WindowHandle h : owned) DestroyWindow(h);

  // The handlers of owned windows ran in between and may have destroyed this window, so the old
  // pointer cannot be used.
  info = Find(window);
  if (!info)
    return true;  // an owned window's destruction took it along
  WindowBase* object = info->window;
  // Built now, while the class name is still known, and emitted last, so the events of owned
  // windows come first.
  KitEvent gone = EventFor(KitEvent::Kind::WindowDestroyed, window);
  object->Dispatch(win::WM_DESTROY_, 0, 0);
  // Timers go after WM_DESTROY_, which also catches any that its handler set.
  for (auto it = timers_.begin(); it != timers_.end();) {
    it = it->first.first == window ? timers_.erase(it) : std::next(it);
  }
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // From here on Post refuses the handle and NextMessage drops what is still queued for it.
    live_.erase(window);
  }
  windows_.erase(window);
  order_.erase(std::remove(order_.begin(), order_.end(), window), order_.end());
  if (focus_ == window)
    focus_ = 0;
  // The object's last message. It is not touched afterwards, so the handler may free it.
  object->Dispatch(win::WM_NCDESTROY_, 0, 0);
  Emit(gone);
  return true;
}

bool HeadlessBackend::IsWindow(WindowHandle window) {
  return Find(window) != nullptr;
}

WindowHandle HeadlessBackend::GetOwner(WindowHandle window) {
  const WindowInfo* info = Find(window);
  return info ? info->owner : 0;
}

// Answers whether the window was visible before, as Windows does.
bool HeadlessBackend::ShowWindow(WindowHandle window, int command) {
  WindowInfo* info = Find(window);
  if (!info)
    return false;
  bool wasVisible = info->visible;
  using State = WindowInfo::State;
  switch (command) {
    case win::SW_HIDE_:
      // The state is kept, so a minimized window that is hidden is still minimized.
      info->visible = false;
      return wasVisible;
    case win::SW_SHOWMINIMIZED_:
    case win::SW_MINIMIZE_:
      info->state = State::Minimized;
      break;
    case win::SW_SHOWMAXIMIZED_:
      info->state = State::Maximized;
      break;
    case win::SW_SHOWNORMAL_:
    case win::SW_RESTORE_:
      info->state = State::Normal;
      break;
    // Other commands show the window in the state it already has.
    default:
      break;
  }
  info->visible = true;
  // Only the step from hidden to visible counts as being shown. A command to a window already
  // visible changes its state without an event, a focus change or a call to the user.
  if (!wasVisible) {
    if (info->enabled && info->state != State::Minimized)
      focus_ = window;
    KitEvent e = EventFor(KitEvent::Kind::WindowShown, window);
    e.text = info->title;
    e.texts = info->window->NamedTexts();
    Emit(e);
    // The user is told last, after the event is recorded, and info is not used again because the
    // user may act on the window.
    if (user_)
      user_->WindowShown(*this, window, info->className);
  }
  return wasVisible;
}

bool HeadlessBackend::IsWindowVisible(WindowHandle window) {
  const WindowInfo* info = Find(window);
  return info && info->visible;
}

bool HeadlessBackend::IsIconic(WindowHandle window) {
  const WindowInfo* info = Find(window);
  return info && info->state == WindowInfo::State::Minimized;
}

bool HeadlessBackend::EnableWindow(WindowHandle window, bool enable) {
  WindowInfo* info = Find(window);
  if (!info)
    return false;
  // The answer is whether the window was disabled before, not whether the call succeeded.
  bool wasDisabled = !info->enabled;
  info->enabled = enable;
  // Disabling takes the focus away; enabling does not give it back.
  if (!enable && focus_ == window)
    focus_ = 0;
  return wasDisabled;
}

bool HeadlessBackend::IsWindowEnabled(WindowHandle window) {
  const WindowInfo* info = Find(window);
  return info && info->enabled;
}

void HeadlessBackend::SetFocus(WindowHandle window) {
  const WindowInfo* info = Find(window);
  if (info && info->enabled)
    focus_ = window;
}

Rect HeadlessBackend::GetWindowRect(WindowHandle window) {
  const WindowInfo* info = Find(window);
  return info ? info->rect : Rect{};
}

void HeadlessBackend::MoveWindow(WindowHandle window, const Rect& rect) {
  if (WindowInfo* info = Find(window))
    info->rect = rect;
}

void HeadlessBackend::SetWindowStyle(WindowHandle window, uint32_t style, uint32_t exStyle) {
  if (WindowInfo* info = Find(window)) {
    info->style = style;
    info->exStyle = exStyle;
  }
}

void HeadlessBackend::SetIcon(WindowHandle window, int resourceId) {
  if (WindowInfo* info = Find(window))
    info->iconId = resourceId;
}

void HeadlessBackend::LayoutApplied(WindowHandle window) {
  if (WindowInfo* info = Find(window))
    info->layoutApplied = true;
}

LResult HeadlessBackend::DefaultProc(WindowHandle window, uint32_t message, WParam wParam,
                                     LParam lParam) {
  WindowInfo* info = Find(window);
  if (!info)
    return 0;
  using State = WindowInfo::State;
  switch (message) {
    case win::WM_CLOSE_:
      DestroyWindow(window);
      return 0;
    case win::WM_NCLBUTTONDBLCLK_:
      // The system's answer to a double-click on the caption of a window with a maximise box.
      if (wParam == WParam(win::HTCAPTION_) && (info->style & win::WS_MAXIMIZEBOX_)) {
        // The double-click toggles between maximized and normal. It goes through Send, so the
        // window's own handler sees the command before it can come back here.
        uint32_t command = info->state == State::Maximized ? win::SC_RESTORE_ : win::SC_MAXIMIZE_;
        Send(window, win::WM_SYSCOMMAND_, command | win::HTCAPTION_, lParam);
      }
      return 0;
    case win::WM_SYSCOMMAND_:
      // The low four bits of a system command carry extra data, here the hit-test code: 0xF032 is
      // SC_MAXIMIZE_ (0xF030) with HTCAPTION_ (2).
      switch (wParam & 0xFFF0) {
        case win::SC_MINIMIZE_:
          info->state = State::Minimized;
          if (focus_ == window)
            focus_ = 0;
          Emit(EventFor(KitEvent::Kind::WindowMinimized, window));
          return 0;
        case win::SC_MAXIMIZE_: {
          info->state = State::Maximized;
          // A window may grow only up to its layout's largest size.
          const WindowLayout* layout = info->window->GetLayout();
          Rect r = workArea_;
          // The limit applies only when both sides are given. It cuts the right and bottom edges:
          // with a work area 1920 wide and a largest width of 800 the window ends 800 past the
          // left edge.
          if (layout && layout->maxSize.cx > 0 && layout->maxSize.cy > 0) {
            r.right = std::min(r.right, r.left + layout->maxSize.cx);
            r.bottom = std::min(r.bottom, r.top + layout->maxSize.cy);
          }
          info->rect = r;
          Emit(EventFor(KitEvent::Kind::WindowMaximized, window));
          return 0;
        }
        case win::SC_RESTORE_:
          info->state = State::Normal;
          Emit(EventFor(KitEvent::Kind::WindowRestored, window));
          return 0;
        case win::SC_CLOSE_:
          // WM_CLOSE_ goes to the window first, which can refuse by not passing it on; the
          // destruction happens in the WM_CLOSE_ case above.
          Send(window, win::WM_CLOSE_, 0, 0);
          return 0;
        default:
          return 0;
      }
    case win::WM_NCHITTEST_:
      return win::HTCLIENT_;
    default:
      return 0;
  }
}

WindowHandle HeadlessBackend::FindTopLevelWindow(const std::u16string& className,
                                                 const std::u16string& title) {
  // Owned windows are not top-level; class names compare ignoring case, titles exactly.
  for (WindowHandle h : order_) {
    const WindowInfo& info = windows_.at(h);
    if (info.owner == 0 && info.title == title &&
        CompareIgnoreCase(info.className.c_str(), className.c_str()) == 0)
      return h;
  }
  return 0;
}

void HeadlessBackend::RestoreToForeground(WindowHandle window) {
  WindowInfo* info = Find(window);
  if (!info)
    return;
  // Read before ShowWindow, which sets the state to normal.
  bool wasMinimized = info->state == WindowInfo::State::Minimized;
  ShowWindow(window, win::SW_RESTORE_);
  if (wasMinimized)
    Emit(EventFor(KitEvent::Kind::WindowRestored, window));
  SetFocus(window);
}

// --- messages ------------------------------------------------------------------------------------

LResult HeadlessBackend::Send(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  // Runs the handler at once, past the queue. A window that is gone answers 0.
  WindowInfo* info = Find(window);
  return info ? info->window->Dispatch(message, wParam, lParam) : 0;
}

bool HeadlessBackend::Post(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // Checks live_ and not windows_, since live_ is guarded by the same lock as the queue. Handle
    // 0 is accepted as a message for no window, which Deliver later ignores.
    if (window != 0 && !live_.count(window))
      return false;
    queue_.push_back(Message{window, message, wParam, lParam});
  }
  // Signalled after the lock is released, so the waiting loop can take it right away.
  queueSignal_.notify_one();
  return true;
}

void HeadlessBackend::PostQuit(int exitCode) {
  // The quit is a flag and not a queued message, so whatever is already in the queue is handled
  // before the loop ends.
  quitPending_ = true;
  quitCode_ = exitCode;
  KitEvent e{KitEvent::Kind::QuitPosted};
  e.value = exitCode;
  Emit(e);
}

void HeadlessBackend::Stall(const std::u16string& why) {
  KitEvent e{KitEvent::Kind::Stalled};
  e.text = why;
  // Recorded before ended_ is set, because Emit drops everything after that.
  Emit(e);
  stalled_ = true;
  ended_ = true;
}

// Answers true with a message, or false with WM_QUIT_, like GetMessage. Each round tries the
// queue, then a pending quit, then due timers, then the user, and only then moves the clock or
// waits.
bool HeadlessBackend::NextMessage(Message& msg) {
  while (true) {
    // Every later call ends here too, so nested loops all unwind.
    if (ended_) {
      msg = Message{0, win::WM_QUIT_, WParam(exitCode_.value_or(0)), 0};
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      while (!queue_.empty()) {
        msg = queue_.front();
        queue_.pop_front();
        // Messages for a window destroyed since they were posted go nowhere.
        if (msg.window == 0 || live_.count(msg.window))
          return true;
      }
    }
    if (quitPending_) {
      // Clearing the flag makes one quit end one loop.
      quitPending_ = false;
      msg = Message{0, win::WM_QUIT_, WParam(quitCode_), 0};
      return false;
    }
    // A due timer: WM_TIMER comes only when nothing else is queued.
    auto due = timers_.end();
    // Picks the timer due first; among equal times the one set earlier wins, which keeps runs
    // repeatable.
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.due > now_)
        continue;
      if (due == timers_.end() || it->second.due < due->second.due ||
          (it->second.due == due->second.due && it->second.order < due->second.order))
        due = it;
    }
    if (due != timers_.end()) {
      // The next time counts from now: a timer with period 100 taken at 500 is due at 600.
      // SetTimer's lower bound on the period keeps it from being due again at the same moment.
      due->second.due = now_ + due->second.period;
      msg = Message{due->first.first, win::WM_TIMER_, due->first.second, 0};
      return true;
    }
    // An answer of true means the user did something, so the queue and ended_ are looked at again
    // before time moves.
    if (user_ && user_->Idle(*this))
      continue;

    // Nothing now: let the clock jump to the next timer or the user's next step.
    std::optional<uint64_t> next;
    // The nearest of the timers and the user's wake time wins: with a timer at 500 and a wake at
    // 320 the clock goes to 320.
    for (const auto& [key, timer] : timers_) {
      if (!next || timer.due < *next)
        next = timer.due;
    }
    if (user_) {
      if (auto wake = user_->NextWake(*this); wake && (!next || *wake < *next))
        next = wake;
    }
    if (next) {
      // Ends a program whose timers would otherwise run for ever. Stall sets ended_, and the next
      // round answers with the quit.
      if (*next > virtualTimeLimit_) {
        Stall(u"the virtual time limit passed");
        continue;
      }
      // A wake time in the past does not turn the clock back.
      if (*next > now_)
        now_ = *next;
      continue;
    }
    // Only another thread can still post something.
    std::unique_lock<std::mutex> lock(queueMutex_);
    // This wait takes real time, while the virtual clock stands still. When a message arrives, the
    // next round takes it from the queue.
    if (!queueSignal_.wait_for(lock, stallTimeout_, [this] { return !queue_.empty(); })) {
      // Stall tells the observer, which must be able to call Post without meeting this lock.
      lock.unlock();
      Stall(u"no message, timer or user input is left");
    }
  }
}

void HeadlessBackend::Deliver(const Message& msg) {
  if (msg.window == 0)
    return;
  // The window may have been destroyed between fetching and delivering; the message is then
  // dropped.
  if (WindowInfo* info = Find(msg.window))
    info->window->Dispatch(msg.message, msg.wParam, msg.lParam);
}

bool HeadlessBackend::SetTimer(WindowHandle window, uintptr_t id, uint32_t milliseconds) {
  if (!Find(window))
    return false;
  // A request for 1 ms becomes 10. Setting a timer again also gives it a new order number, so it
  // goes behind others due at the same time.
  uint32_t period = std::max(milliseconds, kShortestTimer);
  // Setting a timer again restarts it.
  timers_[{window, id}] = Timer{period, now_ + period, timerOrder_++};
  return true;
}

bool HeadlessBackend::KillTimer(WindowHandle window, uintptr_t id) {
  // WM_TIMER_ messages are made when they are fetched, so a killed timer leaves none in the queue.
  return timers_.erase({window, id}) > 0;
}

// --- resources and process -----------------------------------------------------------------------

std::unique_ptr<Image> HeadlessBackend::DecodeImage(const std::vector<uint8_t>& png) {
  return DecodePng(png);
}

Size HeadlessBackend::MeasureText(const std::u16string& text, const FontSpec& font) {
  return MeasureTextLine(text, font);
}

void HeadlessBackend::ShowErrorBox(const std::u16string& text) {
  KitEvent e{KitEvent::Kind::ErrorBox};
  e.text = text;
  Emit(e);
}

void HeadlessBackend::EndProcess(int exitCode) {
  // The first exit code stands; later calls change nothing.
  if (ended_)
    return;
  KitEvent e{KitEvent::Kind::ProcessEnded};
  e.value = exitCode;
  Emit(e);
  // The call returns to its caller. The program stops because NextMessage now answers every loop
  // with WM_QUIT_ and this code.
  exitCode_ = exitCode;
  ended_ = true;
}

void HeadlessBackend::ConsolePrint(const std::u16string& text) {
  size_t start = 0;
  while (true) {
    // Each line becomes an event of its own, without its line ending: "a\r\nb" gives "a" and "b".
    // A text ending in a newline gives one more, empty line, as start then equals the size, which
    // substr allows.
    size_t end = text.find(u'\n', start);
    std::u16string line = text.substr(start, end == std::u16string::npos ? end : end - start);
    if (!line.empty() && line.back() == u'\r')
      line.pop_back();
    KitEvent e{KitEvent::Kind::ConsoleLine};
    e.text = std::move(line);
    Emit(e);
    if (end == std::u16string::npos)
      break;
    start = end + 1;
  }
}

void HeadlessBackend::NoteNotification(WindowBase& window, const Notification& n) {
  KitEvent e = EventFor(KitEvent::Kind::Notification, window.GetHandle());
  // A notification without a sender is recorded with an empty control name.
  e.control = n.sender ? n.sender->GetName() : u"";
  e.text = n.type;
  Emit(e);
}

void HeadlessBackend::NoteTextChanged(WindowBase& window, Control& control) {
  KitEvent e = EventFor(KitEvent::Kind::TextChanged, window.GetHandle());
  e.control = control.GetName();
  e.text = control.GetText();
  Emit(e);
  // The observer may have ended the run during Emit, and then the user is no longer asked.
  if (user_ && !ended_)
    user_->TextChanged(*this, window.GetHandle(), e.control, e.text);
}

void HeadlessBackend::NoteDialogResult(WindowBase& window, int result) {
  KitEvent e{KitEvent::Kind::DialogResult};
  // The class comes from the object and not the window table, so it is known even if the handle is
  // no longer registered.
  e.windowClass = window.WindowClassName();
  e.window = window.GetHandle();
  e.value = result;
  Emit(e);
}

// --- the user's input ---------------------------------------------------------------------------

HeadlessBackend::WindowInfo* HeadlessBackend::InputTarget(WindowHandle window,
                                                          const char16_t* what) {
  // Gives the window only if it exists and is visible, enabled and not minimized. Otherwise the
  // first reason that applies is recorded as InputIgnored, so callers that get null simply answer
  // false.
  WindowInfo* info = Find(window);
  const char16_t* why = !info                                         ? u"the window is gone"
                        : !info->visible                              ? u"the window is hidden"
                        : !info->enabled                              ? u"the window is disabled"
                        : info->state == WindowInfo::State::Minimized ? u"the window is minimized"
                                                                      : nullptr;
  if (!why)
    return info;
  KitEvent e = EventFor(KitEvent::Kind::InputIgnored, window);
  e.text = std::u16string(what) + u": " + why;
  Emit(e);
  return nullptr;
}

bool HeadlessBackend::Click(WindowHandle window, std::u16string_view name) {
  WindowInfo* info = InputTarget(window, u"click");
  if (!info)
    return false;
  // Positions must be current before the control's place is read.
  info->window->UpdateLayout();
  Control* control = info->window->FindControl(name);
  bool shown = control && control->IsVisible() && !control->GetPos().IsEmpty();
  if (!shown) {
    KitEvent e = EventFor(KitEvent::Kind::InputIgnored, window);
    e.text = u"click: no visible control " + std::u16string(name);
    Emit(e);
    return false;
  }
  KitEvent e = EventFor(KitEvent::Kind::UserClick, window);
  e.control = std::u16string(name);
  Emit(e);
  // The click aims at the control's centre and travels as ordinary mouse messages, so the window
  // decides what lies there. The answer true means the messages were sent off, not that a button
  // reacted.
  LParam at = PointToLParam(control->GetPos().Center());
  Post(window, win::WM_MOUSEMOVE_, 0, at);
  Post(window, win::WM_LBUTTONDOWN_, 1, at);  // MK_LBUTTON
  Post(window, win::WM_LBUTTONUP_, 0, at);
  return true;
}

bool HeadlessBackend::PressKey(WindowHandle window, uint32_t virtualKey) {
  if (!InputTarget(window, u"key"))
    return false;
  KitEvent e = EventFor(KitEvent::Kind::UserKey, window);
  e.value = virtualKey;
  Emit(e);
  Post(window, win::WM_KEYDOWN_, virtualKey, 1);
  // Windows' flags for a released key: a repeat count of 1 plus the top two bits, for a key that
  // was down and is now going up.
  Post(window, win::WM_KEYUP_, virtualKey, LParam(0xC0000001u));
  return true;
}

bool HeadlessBackend::DoubleClickCaption(WindowHandle window) {
  WindowInfo* info = InputTarget(window, u"caption double-click");
  if (!info)
    return false;
  // The first point of the drag area, searched row by row.
  Size size{info->rect.Width(), info->rect.Height()};
  // Trying every second point (1, 3, 5 and so on) takes a quarter of the tests and still finds any
  // area at least two pixels wide and high.
  for (int y = 1; y < size.cy; y += 2) {
    for (int x = 1; x < size.cx; x += 2) {
      if (info->window->HitTest({x, y}) != win::HTCAPTION_)
        continue;
      Emit(EventFor(KitEvent::Kind::UserCaptionDoubleClick, window));
      // This message carries screen coordinates, while HitTest took window ones: point 7,3 in a
      // window at 100,50 becomes 107,53.
      Point screen{info->rect.left + x, info->rect.top + y};
      Post(window, win::WM_NCLBUTTONDBLCLK_, WParam(win::HTCAPTION_), PointToLParam(screen));
      return true;
    }
  }
  KitEvent e = EventFor(KitEvent::Kind::InputIgnored, window);
  e.text = u"caption double-click: the window has no drag area";
  Emit(e);
  return false;
}

bool HeadlessBackend::CloseWindow(WindowHandle window) {
  if (!InputTarget(window, u"close"))
    return false;
  Emit(EventFor(KitEvent::Kind::UserClose, window));
  // Closing starts as a system command, so it passes through the window's handlers for
  // WM_SYSCOMMAND_ and WM_CLOSE_ and can be refused there.
  Post(window, win::WM_SYSCOMMAND_, win::SC_CLOSE_, 0);
  return true;
}

bool HeadlessBackend::SelectComboItem(WindowHandle window, std::u16string_view name, int index) {
  WindowInfo* info = InputTarget(window, u"select");
  if (!info)
    return false;
  auto* combo = info->window->FindControl<Combo>(name);
  if (!combo || !combo->IsVisible() || !combo->IsEnabled()) {
    KitEvent e = EventFor(KitEvent::Kind::InputIgnored, window);
    e.text = u"select: no usable combo " + std::u16string(name);
    Emit(e);
    return false;
  }
  KitEvent e = EventFor(KitEvent::Kind::UserSelect, window);
  e.control = std::u16string(name);
  // The index asked for, even when the list is shorter and SelectItem settles on the last item.
  e.value = index;
  Emit(e);
  // Unlike a click, the choice is made directly on the combo and not through posted messages, so
  // it has taken effect when this returns.
  return combo->SelectItem(index, true);
}

bool HeadlessBackend::Snapshot(WindowHandle window, const std::string& pngPath) {
  WindowInfo* info = Find(window);
  return info && SnapshotWindow(*info->window, pngPath);
}

WindowBase* HeadlessBackend::WindowObject(WindowHandle window) {
  WindowInfo* info = Find(window);
  return info ? info->window : nullptr;
}

}  // namespace lwp::kit
