#include "app/tip_down.h"

#include "kit/kit.h"

namespace lwp {

namespace {

bool IsTextMessage(uint32_t message) {
  return message == WM_DOWN_ITEM || message == WM_DOWN_STATUS;
}

}  // namespace

TipDown::TipDown()
    : DiaglogBase(u"tipDown.xml", u"TIPDOWN"),
      task(MakeDownloadTask(this)),
      status(task.manifestPath.empty() ? u"" : u"WINPE") {}

TipDown::~TipDown() {
  // Whatever closed the window, the worker is gone before the task and its queue are.
  task.stop.Set();
  WaitForWorker();
}

void TipDown::OnWindowInit() {
  tipLabel = FindControl(u"labTip");
  progressBar = FindControl<kit::Progress>(u"progDown");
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

void TipDown::ShowProgress(uint32_t message, uint32_t total, int32_t received) {
  if (!progressBar)
    return;
  if (message == WM_DOWN_PROGRESS)
    progressBar->SetProgress(double(received), double(total));
  else if (message == WM_DOWN_ITEM)
    progressBar->SetFraction(0);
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
      std::u16string text;
      if (IsTextMessage(message)) {
        std::lock_guard<std::mutex> hold(textLock);
        if (!texts.empty()) {
          text = std::move(texts.front());
          texts.pop_front();
        }
      }
      // The bar moves before the text changes, so both always tell of the same moment.
      ShowProgress(message, uint32_t(wParam), int32_t(lParam));
      if (status.Apply(message, uint32_t(wParam), int32_t(lParam), text))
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

void TipDown::Post(uint32_t message, uint32_t wParam, int32_t lParam) {
  if (WindowHandle target = postTarget.load())
    kit::Ui().Post(target, message, WParam(wParam), LParam(lParam));
}

void TipDown::PostText(uint32_t message, const std::u16string& text) {
  WindowHandle target = postTarget.load();
  if (!target)
    return;
  std::lock_guard<std::mutex> hold(textLock);
  texts.push_back(text);
  // Queued and posted under the lock, so texts are taken in the order their messages arrive.
  if (!kit::Ui().Post(target, message, 0, 0))
    texts.pop_back();
}

}  // namespace lwp
