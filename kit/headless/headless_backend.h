// The host build's backend: a simulated desktop with one UI thread's message queue and a
// virtual clock. Windows are records with handle values; posted messages (from any thread)
// queue up; timers fire in virtual time, so when nothing else is waiting the clock jumps to the
// next timer or to the next step of the scripted user, and a 30-second countdown runs at once.
// Every window shown, text changed, click, dialog result and quit is reported to an observer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/backend.h"
#include "kit/headless/events.h"
#include "kit/headless/user.h"

namespace lwp::kit {

class HeadlessBackend : public Backend, public UserActions {
 public:
  struct WindowInfo {
    WindowBase* window = nullptr;
    std::u16string className;
    std::u16string title;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    WindowHandle owner = 0;
    Rect rect;
    bool visible = false;
    bool enabled = true;
    enum class State { Normal, Minimized, Maximized } state = State::Normal;
    int iconId = 0;
    bool layoutApplied = false;
  };

  HeadlessBackend();
  ~HeadlessBackend() override;

  // --- set-up
  // -------------------------------------------------------------------------------------
  void SetUser(User* user) { user_ = user; }
  void SetObserver(KitObserver* observer) { observer_ = observer; }
  void SetWorkArea(const Rect& area) { workArea_ = area; }
  // How long (real time) the queue may stay empty, with nothing scheduled, before the run
  // counts as stalled: only another thread could still post something.
  void SetStallTimeout(std::chrono::milliseconds timeout) { stallTimeout_ = timeout; }
  // How far the virtual clock may run before the run counts as stalled.
  void SetVirtualTimeLimit(uint64_t milliseconds) { virtualTimeLimit_ = milliseconds; }
  // The command line the program was started with, its name first ("localwinpe.exe" alone
  // unless set).
  void SetCommandLine(const std::u16string& commandLine) { commandLine_ = commandLine; }
  // The simulated screen's DPI (96 unless set): windows built from now on scale their layouts
  // to it, as on a Windows screen set to 150 % (144) or 200 % (192).
  void SetDpi(int dpi) { dpi_ = dpi; }

  // --- what happened
  // --------------------------------------------------------------------------------
  const std::vector<KitEvent>& Events() const { return events_; }
  std::vector<KitEvent> EventsOf(KitEvent::Kind kind) const;
  // The code given to EndProcess, when the process was ended.
  std::optional<int> ExitCode() const { return exitCode_; }
  bool Stalled() const { return stalled_; }
  bool Ended() const { return ended_; }
  const WindowInfo* Info(WindowHandle window) const;
  // The live windows, oldest first.
  std::vector<WindowHandle> Windows() const;
  // The newest live window of the class, or 0.
  WindowHandle FindWindow(const std::u16string& className) const;
  WindowHandle Focus() const { return focus_; }
  size_t PendingTimers() const { return timers_.size(); }

  // --- Backend ----------------------------------------------------------------------------------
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
  Rect GetWorkArea(WindowHandle window) override { return workArea_; }
  void SetWindowStyle(WindowHandle window, uint32_t style, uint32_t exStyle) override;
  void SetIcon(WindowHandle window, int resourceId) override;
  void LayoutApplied(WindowHandle window) override;
  void Invalidate(WindowHandle window) override {}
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
  int ScreenDpi() override { return dpi_; }
  void ShowErrorBox(const std::u16string& text) override;
  void EndProcess(int exitCode) override;
  std::u16string CommandLine() override { return commandLine_; }
  // Each line of the text (split at line ends) becomes a ConsoleLine event.
  void ConsolePrint(const std::u16string& line) override;
  void NoteNotification(WindowBase& window, const Notification& notification) override;
  void NoteTextChanged(WindowBase& window, Control& control) override;
  void NoteDialogResult(WindowBase& window, int result) override;

  // --- UserActions ------------------------------------------------------------------------------
  bool Click(WindowHandle window, std::u16string_view control) override;
  bool PressKey(WindowHandle window, uint32_t virtualKey) override;
  bool DoubleClickCaption(WindowHandle window) override;
  bool CloseWindow(WindowHandle window) override;
  bool SelectComboItem(WindowHandle window, std::u16string_view combo, int index) override;
  bool Snapshot(WindowHandle window, const std::string& pngPath) override;
  WindowBase* WindowObject(WindowHandle window) override;
  uint64_t Now() const override { return now_.load(); }

 private:
  struct Timer {
    uint32_t period = 0;
    uint64_t due = 0;
    uint64_t order = 0;  // equal due times fire in the order the timers were set
  };
  using TimerKey = std::pair<WindowHandle, uintptr_t>;

  WindowInfo* Find(WindowHandle window);
  void Emit(KitEvent event);
  KitEvent EventFor(KitEvent::Kind kind, WindowHandle window);
  // Checks that input can reach the window; records why not.
  WindowInfo* InputTarget(WindowHandle window, const char16_t* what);
  void Stall(const std::u16string& why);

  std::map<WindowHandle, WindowInfo> windows_;
  std::vector<WindowHandle> order_;  // creation order of the live windows
  WindowHandle nextHandle_ = 0x10010;
  WindowHandle focus_ = 0;
  Rect workArea_{0, 0, 1920, 1040};

  // Posted messages and the handles they may go to, shared with other threads.
  std::mutex queueMutex_;
  std::condition_variable queueSignal_;
  std::deque<Message> queue_;
  std::set<WindowHandle> live_;

  bool quitPending_ = false;
  int quitCode_ = 0;
  std::map<TimerKey, Timer> timers_;
  uint64_t timerOrder_ = 0;
  std::atomic<uint64_t> now_{0};  // read by other threads' console lines

  User* user_ = nullptr;
  KitObserver* observer_ = nullptr;
  // Events come from the UI thread, and console lines from any thread: one at a time, in the
  // order they happened.
  std::recursive_mutex eventsMutex_;
  std::vector<KitEvent> events_;
  std::optional<int> exitCode_;
  std::atomic<bool> ended_{false};
  bool stalled_ = false;
  std::u16string commandLine_ = u"localwinpe.exe";
  int dpi_ = 96;
  std::chrono::milliseconds stallTimeout_{60000};
  uint64_t virtualTimeLimit_ = 24ull * 3600 * 1000;
};

}  // namespace lwp::kit
