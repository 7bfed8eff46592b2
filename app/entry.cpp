#include "app/entry.h"

#include <memory>

#include "app/command_line.h"
#include "app/exit_codes.h"
#include "app/main_win.h"
#include "app/run_report.h"
#include "app/unattended.h"
#include "kit/command_line.h"
#include "kit/kit.h"
#include "platform/platform.h"
#include "platform/system_services.h"
#include "system/system_environment.h"

namespace lwp {

namespace {

// True when another copy runs: its window is brought back (when `restore`), or it is still
// starting. The mutex that tells the next copy goes into the run, for as long as it lasts.
bool AnotherCopyRuns(bool restore, RunState& run) {
  Result<SystemServices::NamedMutex> mutex =
      Sys().system().CreateNamedMutex(kSingleInstanceMutexName);
  const bool claimed = mutex && mutex->existedBefore;
  if (mutex)
    run.instanceMutex = std::move(mutex->object);
  // The window search stays first in effect: a copy that shows its window is restored even
  // when the mutex could not be created.
  if (kit::WindowHandle window = kit::Ui().FindTopLevelWindow(kMainWindowClass, kMainWindowTitle)) {
    if (restore)
      kit::Ui().RestoreToForeground(window);
    return true;
  }
  return claimed;
}

void PrintUsage() {
  for (const std::u16string& line : UsageLines()) kit::ConsolePrint(line);
}

}  // namespace

int LocalWinPeMain(void* instance, const SkinResourceLoader& loadSkin, RunState& run) {
  const ProgramOptions options = ParseProgramOptions(kit::ProgramArguments());
  switch (options.mode) {
    case ProgramOptions::Mode::Usage:
      PrintUsage();
      return kExitSuccess;
    case ProgramOptions::Mode::Bad:
      kit::ConsolePrint(u"localwinpe: " + options.problem);
      PrintUsage();
      return kExitBadCommandLine;
    default:
      break;
  }
  const bool windowed = options.mode == ProgramOptions::Mode::Windowed;
  // One copy at a time, with windows or without: two installs at once would edit one store.
  if (AnotherCopyRuns(windowed, run)) {
    if (!windowed)
      kit::ConsolePrint(u"localwinpe: another copy is running");
    return windowed ? 0 : kExitAnotherCopy;
  }

  EnableProgramPrivileges();
  run.environment = ReadSystemEnvironment();
  const SystemEnvironment& env = run.environment;
  if (options.mode == ProgramOptions::Mode::Install)
    return RunUnattendedInstall(run, options.restart, options.suspendBitLocker);
  if (options.mode == ProgramOptions::Mode::Remove)
    return RunUnattendedRemove(env, options.keepFiles);
  LogRunStart(env, u"windowed");

  std::optional<SkinResource> skin = loadSkin ? loadSkin() : std::nullopt;
  if (!skin)
    return -1;
  // An empty resource hands nothing over; the main window's layout then fails to load.
  if (skin->size > 0)
    kit::SetSkinArchive(skin->data, skin->size);

  kit::SetInstanceHandle(instance);

  MainWin mainWin(run);
  if (mainWin.Create(0, kMainWindowTitle, win::WS_OVERLAPPEDWINDOW_, win::WS_EX_WINDOWEDGE_)) {
    mainWin.CenterWindow();
    mainWin.ShowModal();
  }
  return 0;
}

}  // namespace lwp
