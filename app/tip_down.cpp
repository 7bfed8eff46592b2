#include "app/tip_down.h"

#include <utility>

#include "kit/kit.h"
#include "kit/win_messages.h"

namespace lwp {

namespace {

// The messages the worker's sink posts to the window. A file, progress or a status text each
// has its call queued beside it; the run's end carries nothing.
constexpr uint32_t WM_DOWN_PROGRESS = win::WM_USER_ + 101;
constexpr uint32_t WM_DOWN_FAILED = win::WM_USER_ + 103;
constexpr uint32_t WM_DOWN_SUCCEEDED = win::WM_USER_ + 104;
constexpr uint32_t WM_DOWN_ITEM = win::WM_USER_ + 105;
constexpr uint32_t WM_DOWN_STATUS = win::WM_USER_ + 106;

}  // namespace

TipDown::TipDown(DownloadTask work)
    : DiaglogBase(u"tipDown.xml", u"TIPDOWN"),
      task(std::move(work)),
      status(task.manifestPath.empty() ? u"" : u"WINPE") {
  task.sink = this;
}

TipDown::~TipDown() {
  // Whatever closed the window, the worker is gone before the task and its queue are.
  task.stop.Set();
  WaitForWorker();
}

void TipDown::OnWindowInit() {
  tipLabel = FindControl(u"labTip");
  progressBar = FindControl<kit::Progress>(u"progDown");
  rateLabel = FindControl(u"labRate");
  status.Begin();
  ShowStatus();
  postTarget = GetHandle();
  workerStarted = workerThread.Start(task);
  if (!workerStarted)
    EndRun(0);  // no worker will ever report: fail the run rather than wait for ever
}

void TipDown::ShowStatus() {
  if (tipLabel)
    tipLabel->SetText(status.statusText);
}

void TipDown::ShowProgress(const SinkCall& call) {
  if (!progressBar)
    return;
  if (call.message == WM_DOWN_PROGRESS)
    progressBar->SetProgress(double(call.received), double(call.total));
  else if (call.message == WM_DOWN_ITEM)
    progressBar->SetFraction(0);
}

void TipDown::ShowRate(const SinkCall& call) {
  if (call.message == WM_DOWN_ITEM) {
    // A new file: its line starts empty rather than telling the last file's figures.
    rate.File();
    if (rateLabel)
      rateLabel->SetText(u"");
  } else if (call.message == WM_DOWN_PROGRESS) {
    if (rate.Progress(call.at, call.received, call.total) && rateLabel)
      rateLabel->SetText(rate.Text());
  }
}

void TipDown::WaitForWorker() {
  if (workerStarted) {
    outcome = workerThread.Wait();
    workerStarted = false;
  }
}

void TipDown::EndRun(int dialogResult) {
  if (runEnded)
    return;
  runEnded = true;
  result = dialogResult;
  // The worker posts its outcome as its last act, so this wait is short.
  WaitForWorker();
  Close(1);
}

LResult TipDown::FilterMessage(uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case WM_DOWN_PROGRESS:
    case WM_DOWN_ITEM:
    case WM_DOWN_STATUS: {
      SinkCall call;
      if (!TakeCall(message, call))
        break;
      // The bar moves before the text changes, so both always tell of the same moment.
      ShowProgress(call);
      ShowRate(call);
      bool changed = false;
      if (message == WM_DOWN_PROGRESS)
        changed = status.Progress(call.received, call.total);
      else if (message == WM_DOWN_ITEM)
        changed = status.File(call.text);
      else
        changed = status.Status(call.text);
      if (changed)
        ShowStatus();
      break;
    }
    case WM_DOWN_FAILED:
      EndRun(0);
      break;
    case WM_DOWN_SUCCEEDED:
      EndRun(1);
      break;
    case win::WM_KEYDOWN_:
      // Esc closes this window like its close button would: unlike a question's, its answer
      // is not lost by closing, since a stopped download resumes the next time.
      if (wParam == win::VK_ESCAPE_) {
        Close(2);
        return 0;
      }
      break;
    case win::WM_CLOSE_:
      // Asked for by the user: the worker is told to stop, which ends its transfer within about
      // a second; its WM_DOWN_FAILED then closes the window with the stop as the outcome. Until
      // then the owner stays disabled, as ShowModal enabled it for this close.
      if (!runEnded) {
        task.stop.Set();
        if (WindowHandle owner = kit::Ui().GetOwner(GetHandle()))
          kit::Ui().EnableWindow(owner, false);
        return 0;
      }
      break;
    case win::WM_DESTROY_:
      // Destroyed from outside (its owner went first): still never before the worker's end,
      // which the stop makes short.
      task.stop.Set();
      WaitForWorker();
      break;
    default:
      break;
  }
  return ApplyWindowRules(message, wParam, lParam);
}

void TipDown::File(const std::u16string& title) {
  Queue({.message = WM_DOWN_ITEM, .text = title});
}

void TipDown::Progress(uint64_t received, uint64_t total) {
  Queue({.message = WM_DOWN_PROGRESS,
         .received = received,
         .total = total,
         .at = RateClock::now(),
         .text = {}});
}

void TipDown::Status(const std::u16string& text) {
  Queue({.message = WM_DOWN_STATUS, .text = text});
}

void TipDown::End(const StepResult& outcome) {
  // The outcome itself is read from the worker thread once it has been joined.
  if (WindowHandle target = postTarget.load())
    kit::Ui().Post(target, outcome ? WM_DOWN_SUCCEEDED : WM_DOWN_FAILED, 0, 0);
}

void TipDown::Queue(SinkCall call) {
  WindowHandle target = postTarget.load();
  if (!target)
    return;
  // Each call is its own copy: no buffer is ever shared between the worker and the window.
  std::lock_guard<std::mutex> hold(callLock);
  const uint32_t message = call.message;
  calls.push_back(std::move(call));
  // Queued and posted under the lock, so calls are taken in the order their messages arrive.
  if (!kit::Ui().Post(target, message, 0, 0))
    calls.pop_back();
}

bool TipDown::TakeCall(uint32_t message, SinkCall& call) {
  std::lock_guard<std::mutex> hold(callLock);
  if (calls.empty() || calls.front().message != message)
    return false;
  call = std::move(calls.front());
  calls.pop_front();
  return true;
}

}  // namespace lwp
