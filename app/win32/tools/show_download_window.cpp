// Smoke-test helper, run under Wine: Wine shows no disk, so the program never gets as far as its
// download window there. This opens that window's layout with the program's own kit, backend
// and skin, shows it as it stands part-way through a file, and keeps it open until it is closed:
//   lwp-show-download-window <fraction>     0 to 1, e.g. 0.4
// No worker runs and nothing is fetched: the labels and the bar get what a worker's progress
// calls would give them. The window has the download window's class ("TIPDOWN") and no title.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cwchar>

#include "app/iwindow.h"
#include "download/status_text.h"
#include "kit/kit.h"
#include "kit/progress.h"
#include "kit/win32/win32_backend.h"
#include "kit/win32/win32_headers.h"
#include "platform/platform.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/win32_platform.h"

namespace {

// A file's size as a worker counts it: big enough that every fraction gets its own byte count.
constexpr uint32_t kFileBytes = 100'000'000;

class ProgressWindow : public lwp::IWindow {
 public:
  explicit ProgressWindow(double fraction)
      : IWindow(u"tipDown.xml", u"TIPDOWN"), status(u"WINPE"), fraction(fraction) {}

  void OnWindowInit() override {
    // The order of the real window: the opening text, then one progress call moving the bar
    // before the label.
    status.Begin();
    const auto received = int32_t(std::llround(fraction * kFileBytes));
    if (auto* bar = FindControl<lwp::kit::Progress>(u"progDown"))
      bar->SetProgress(double(received), double(kFileBytes));
    status.Progress(uint64_t(received), kFileBytes);
    if (lwp::kit::Control* label = FindControl(u"labTip"))
      label->SetText(status.statusText);
    // The rate line as five seconds at just under 1 MB/s would leave it: its widest speed unit.
    constexpr uint64_t kBytesPerSecond = 1'048'000;
    const uint64_t before =
        uint64_t(received) > 5 * kBytesPerSecond ? uint64_t(received) - 5 * kBytesPerSecond : 0;
    const lwp::RateClock::time_point now = lwp::RateClock::now();
    lwp::RateLine rate(std::chrono::milliseconds(250));
    rate.Progress(now - std::chrono::seconds(5), before, kFileBytes);
    rate.Progress(now, uint64_t(received), kFileBytes);
    if (lwp::kit::Control* label = FindControl(u"labRate"))
      label->SetText(rate.Text());
  }

 private:
  lwp::DownloadStatus status;
  double fraction;
};

bool LoadSkin() {
  HRSRC found = FindResourceW(nullptr, L"IDR_ZIPRES", L"ZIPRES");
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  return data && lwp::kit::SetSkinArchive(static_cast<const uint8_t*>(data),
                                          SizeofResource(nullptr, found));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  lwp::win32::RestrictDllSearchToSystem();
  wchar_t* end = nullptr;
  const double fraction = argc == 2 ? wcstod(argv[1], &end) : -1;
  if (argc != 2 || end == argv[1] || *end != L'\0' || !(fraction >= 0 && fraction <= 1)) {
    fwprintf(stderr, L"usage: lwp-show-download-window <fraction from 0 to 1>\n");
    return 2;
  }
  lwp::SetPlatform(&lwp::Win32Platform());
  static lwp::kit::Win32Backend backend;
  lwp::kit::SetBackend(&backend);
  if (!LoadSkin()) {
    fwprintf(stderr, L"lwp-show-download-window: no skin archive in the program\n");
    return 1;
  }
  lwp::kit::SetInstanceHandle(GetModuleHandleW(nullptr));

  ProgressWindow window(fraction);
  if (!window.Create(0, u"", 0, lwp::win::WS_EX_TOOLWINDOW_)) {
    fwprintf(stderr, L"lwp-show-download-window: the window could not be created\n");
    return 1;
  }
  window.CenterWindow();
  window.ShowModal();
  return 0;
}
