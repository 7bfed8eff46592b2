// What "确定" does: check what the main window found, ask, check the free space, download and
// verify the package, install the boot entry and offer to restart. Every failing step shows its
// own message and ends the workflow; nothing here is undone, since no check changes anything.
#include <utility>
#include <vector>

#include "app/install_checks.h"
#include "app/main_win.h"
#include "app/messages.h"
#include "app/prompt_dialogs.h"
#include "app/start_notices.h"
#include "app/tip_down.h"
#include "boot/boot_scan.h"
#include "boot/recorded_install.h"
#include "download/transfer_error_text.h"
#include "platform/platform.h"
#include "platform/system_services.h"
#include "system/run_log.h"
#include "text/format.h"

namespace lwp {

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

  const CheckFailure checked =
      RunInstallChecks(run.environment, choice, *run.inventory, CheckStage::BeforeQuestion);
  if (checked.check)
    return fail(checked.check->message(), checked.why);
  const bool suspend = NeedsSuspension(checked);

  // The one-time boot the install will replace, named in the question when it is another
  // program's (a memory test Windows scheduled, an update's own entry).
  const std::vector<ForeignBootEntry> foreign =
      FindForeignBootSequence(run.environment, choice.bootLetter);
  FormatToBuffer(text, kConfirmQuestionFormat, {choice.bootLetter, choice.systemLetter});
  const std::u16string question = text + ForeignSequenceSentence(foreign) +
                                  (suspend ? BitLockerQuestion(choice.systemLetter) : u"");
  if (AskYesNo(question.c_str()) == 0) {
    LogLine(u"install: declined by the user");
    // Declined: the question is shown once more, as a plain message.
    ShowMessage(question.c_str());
    return;
  }
  LogLine(u"install: confirmed by the user");
  LogSecureBootFacts();

  if (CheckFailure failed =
          RunInstallChecks(run.environment, choice, *run.inventory, CheckStage::BeforeDownload);
      failed.check)
    return fail(failed.check->message());

  // A package larger than the room left is told as the lack of space it is; the transfer has
  // logged the sizes.
  if (StepResult downloaded = RunDownload(); !downloaded)
    return fail(OutcomeOfFailure(downloaded, kExitDownloadFailed).text, downloaded);

  // Already run at start-up; does nothing then.
  StartupBootScan(run.environment, *run.inventory, run.bootScan);
  LogForeignSequence(FindForeignBootSequence(run.environment, choice.bootLetter));
  if (StepResult installed = InstallWinPeWithRecord(
          run.environment, *run.inventory, choice.bootLetter, choice.systemLetter, suspend);
      !installed)
    return fail(OutcomeOfFailure(installed, kExitInstallFailed).text, installed);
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
  DownloadTask task =
      MakeDownloadTask(nullptr, run.environment.packages().localManifest, run.transfer);
  task.manifestHadNoRoom = run.startup.NoRoomAnswer();
  task.refreshRefusal = run.startup.RefusalAnswer();
  TipDown window(std::move(task));
  window.RunModal(GetHandle());
  return window.Outcome();
}

int MainWin::OfferRestart() {
  if (AskYesNo(kRestartQuestion) == 1) {
    LogLine(u"restart: now");
    // A reboot, never a shutdown: Windows then starts from scratch through the boot manager,
    // whatever fast startup says, so the one-time entry is taken.
    return Sys().system().InitiateSystemShutdownEx(0, true, true, 0) ? 1 : 0;
  }
  LogLine(u"restart: later");
  // The entry stays the one-time boot sequence: the next restart starts WinPE.
  ShowMessage(RestartLaterMessage().c_str());
  return 0;
}

}  // namespace lwp
