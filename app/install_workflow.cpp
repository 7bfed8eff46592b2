// What "确定" does: check what the main window found, ask, check the free space, download and
// verify the package, install the boot entry and offer to restart. Every failing step shows its
// own message and ends the workflow; nothing here is undone, since no check changes anything.
#include <cstdint>
#include <optional>

#include "app/download_failure.h"
#include "app/main_win.h"
#include "app/prompt_dialogs.h"
#include "app/tip_down.h"
#include "boot/boot_scan.h"
#include "boot/recorded_install.h"
#include "download/transfer_error_text.h"
#include "platform/platform.h"
#include "system/run_log.h"
#include "system/system_environment.h"
#include "system/winpe_machine.h"
#include "text/format.h"

namespace lwp {

namespace {

bool HasSelection(const kit::Combo* combo) {
  return combo && combo->GetCurSel() >= 0;
}

}  // namespace

void MainWin::OnConfirmClicked(Notification&) {
  char16_t text[260];
  lastStepFailure = {};
  auto fail = [&](const char16_t* message, StepResult why = {}) {
    lastStepFailure = why;
    // The user sees the fixed message; the log also names the step and its error.
    LogStep(u"install", false,
            why ? message : std::u16string(message) + u" - " + DescribeFailure(why));
    FormatToBuffer(text, u"%s", {message});
    ShowMessage(text);
  };

  if (!HasSelection(localDiskCombo))
    return fail(u"未找到硬盘");
  if (!HasSelection(sysPartCombo))
    return fail(u"未找到系统分区");
  if (!HasSelection(bootPartCombo))
    return fail(u"未找到引导分区");
  if (!labSys || labSys->GetText().empty())
    return fail(u"系统分区下未找到操作系统");
  if (systemLetter != WindowsDriveLetter())
    return fail(u"请安装WINPE到当前硬盘系统分区");
  if (Environment().insideWinPE)
    return fail(u"建议您在Windows模式下运行");
  // Before the question: a PC that cannot start the WinPE is never offered the install.
  if (StepResult machine = CheckMachineStartsWinPe(); !machine)
    return fail(u"此电脑无法启动64位WINPE", machine);

  FormatToBuffer(text, u"请您确认:引导盘:%c:\\ 系统盘:%c:\\", {bootLetter, systemLetter});
  if (AskYesNo(text) == 0) {
    LogLine(u"install: declined by the user");
    // Declined: the question is shown once more, as a plain message.
    ShowMessage(text);
    return;
  }
  LogLine(u"install: confirmed by the user");

  char16_t root[4] = {systemLetter, u':', u'\\', 0};
  std::optional<uint64_t> freeBytes = Sys().GetDiskFreeSpaceEx(root);
  if (!freeBytes)
    return fail(kFreeSpaceUnknownMessage);
  // The run log's own lines on that drive do not count against the package.
  if (*freeBytes + RunLogBytesWritten() < kRequiredFreeBytes)
    return fail(kTooLittleSpaceMessage);

  // A package larger than the room left is told as the lack of space it is; the transfer has
  // logged the sizes.
  if (StepResult downloaded = RunDownload(); !downloaded)
    return fail(ShowDownloadFailure(downloaded).message, downloaded);

  StartupBootScan(*inventory);  // already run at start-up; does nothing then
  if (StepResult installed = InstallWinPeWithRecord(*inventory, bootLetter, systemLetter);
      !installed)
    return fail(u"本地WINPE安装失败", installed);
  LogLine(u"install: done");
  OfferRestart();
}

int MainWin::ShowMessage(const char16_t* text) {
  TipYesDialog dialog(text);
  return dialog.RunModal(GetHandle());
}

int MainWin::AskYesNo(const char16_t* text) {
  TipDialogYesNo dialog(text);
  return dialog.RunModal(GetHandle());
}

StepResult MainWin::RunDownload() {
  TipDown window;
  window.RunModal(GetHandle());
  return window.Outcome();
}

int MainWin::OfferRestart() {
  if (AskYesNo(u"是否立即重启电脑进入WINPE系统?") == 1) {
    LogLine(u"restart: now");
    return Sys().InitiateSystemShutdownEx(0, true, true, 0) ? 1 : 0;
  }
  LogLine(u"restart: later");
  // The entry stays the one-time boot sequence: the next restart starts WinPE.
  ShowMessage(u"下次重启电脑将会自动进入WINPE系统");
  return 0;
}

}  // namespace lwp
