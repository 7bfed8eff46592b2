#include "app/entry.h"

#include <memory>

#include "app/main_win.h"
#include "kit/kit.h"
#include "platform/platform.h"
#include "system/system_environment.h"

namespace lwp {

namespace {

// Held for the whole run; the system closes it when the process ends.
std::unique_ptr<NamedObject> instanceMutex;

// True when another copy runs: its window is brought back, or it is still starting.
bool AnotherCopyRuns() {
  Opened<NamedObject> mutex = Sys().CreateNamedMutex(kSingleInstanceMutexName);
  const bool claimed = mutex.error == win::ERROR_ALREADY_EXISTS_;
  instanceMutex = std::move(mutex.object);
  // The window search stays first in effect: a copy that shows its window is restored even
  // when the mutex could not be created.
  if (kit::WindowHandle window = kit::Ui().FindTopLevelWindow(kMainWindowClass, kMainWindowTitle)) {
    kit::Ui().RestoreToForeground(window);
    return true;
  }
  return claimed;
}

}  // namespace

int LocalWinPeMain(void* instance, const SkinResourceLoader& loadSkin) {
  if (AnotherCopyRuns())
    return 0;

  InitSystemEnvironment();

  std::optional<SkinResource> skin = loadSkin ? loadSkin() : std::nullopt;
  if (!skin)
    return -1;
  // An empty resource hands nothing over; the main window's layout then fails to load.
  if (skin->size > 0)
    kit::SetSkinArchive(skin->data, skin->size);

  kit::SetInstanceHandle(instance);

  MainWin mainWin;
  if (mainWin.Create(0, kMainWindowTitle, win::WS_OVERLAPPEDWINDOW_, win::WS_EX_WINDOWEDGE_)) {
    mainWin.CenterWindow();
    mainWin.ShowModal();
  }
  return 0;
}

}  // namespace lwp
