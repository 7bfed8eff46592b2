#include <algorithm>
#include <chrono>
#include <thread>

#include "app/exit_codes.h"
#include "app/install_checks.h"
#include "app/install_choice.h"
#include "app/messages.h"
#include "app/package_places.h"
#include "app/program_start.h"
#include "app/run_report.h"
#include "app/start_notices.h"
#include "app/unattended.h"
#include "boot/boot_scan.h"
#include "boot/recorded_install.h"
#include "disk/disk_inventory.h"
#include "disk/system_disk.h"
#include "download/download_worker.h"
#include "download/status_text.h"
#include "download/transfer_error_text.h"
#include "kit/command_line.h"
#include "platform/platform.h"
#include "platform/system_services.h"
#include "system/run_log.h"
#include "system/security_facts.h"
#include "text/format.h"

namespace lwp {

namespace {

// How long the run gives the package server to hand over the current manifest before it goes
// on with the local one it has, as the windowed install goes on with what it has when the user
// confirms.
constexpr std::chrono::seconds kManifestWait{30};

// The download window's texts, on the console instead: each file, the checks, and the progress
// of a file in tenths, each progress line with the file's bytes, speed and time left. A slow
// file's line comes again every few seconds between tenths, so a console or its log shows the
// download alive without scrolling at the window's pace.
class ConsoleDownloadSink : public DownloadSink {
 public:
  static constexpr std::chrono::seconds kRateInterval{5};

  explicit ConsoleDownloadSink(const DownloadTask& task) : status_(FirstItemName(task)) {}

  void File(const std::u16string& title) override {
    status_.File(title);
    rate_.File();
    lastTenth_ = -1;
    Say(u"package file: " + title);
  }
  void Progress(uint64_t received, uint64_t total) override {
    const int tenth = DownloadPercent(received, total) / 10;
    if (rate_.Progress(RateClock::now(), received, total, tenth > lastTenth_)) {
      lastTenth_ = std::max(lastTenth_, tenth);
      status_.Progress(received, total);
      kit::ConsolePrint(std::u16string(status_.statusText) + u"  " + rate_.Text());
    }
  }
  void Status(const std::u16string& text) override {
    status_.Status(text);
    Say(status_.statusText);
  }
  // The run's outcome is what the worker answers; the install reports it from there.
  void End(const StepResult&) override {}

 private:
  DownloadStatus status_;
  RateLine rate_{kRateInterval};
  int lastTenth_ = -1;
};

// Lets the run's start-up task fetch the current manifest, for a bounded time.
void RefreshManifest(RunState& run) {
  if (!run.startup.Start(run.environment.packages().localManifest, run.transfer))
    return;
  auto until = std::chrono::steady_clock::now() + kManifestWait;
  while (run.startup.Running() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (run.startup.Running())
    LogLine(u"the package server's manifest did not arrive in time: going on with the local one");
}

StepResult Download(const RunState& run) {
  DownloadTask task =
      MakeDownloadTask(nullptr, run.environment.packages().localManifest, run.transfer);
  task.manifestHadNoRoom = run.startup.NoRoomAnswer();
  task.refreshRefusal = run.startup.RefusalAnswer();
  ConsoleDownloadSink sink(task);
  task.sink = &sink;
  return DownloadWorker(task);
}

// The console says what the window would have shown (or the list's words where no window shows
// this end), then why.
int Fail(const Outcome& outcome, const std::u16string& why = u"") {
  Say(Format(u"failed: %s", {outcome.text ? outcome.text : outcome.meaning}) +
      (why.empty() ? u"" : u" - " + why));
  LogLine(Format(u"exit code %d", {int(outcome.code)}));
  return outcome.code;
}

// Runs after StartProgram: the inventory is built and the start-up scan has run.
int Install(RunState& run, bool restart, bool suspendBitLocker) {
  DiskInventory& inventory = *run.inventory;
  const SystemEnvironment& env = run.environment;
  const InstallChoice choice = ChooseForDisk(env, inventory, SystemDiskNumber());
  PreparePackagePlaces(env);
  LogInstallChoice(choice);
  LogSecureBootFacts();

  // The windowed install's checks, in its order; a question it would ask is answered by the
  // command line itself, so none is asked.
  const CheckFailure checked =
      RunInstallChecks(env, choice, inventory, CheckStage::BeforeQuestion, suspendBitLocker);
  if (checked.check)
    return Fail(OutcomeOf(checked.check->exitCode), checked.detail);
  Say(Format(u"boot partition %c:\\, system partition %c:\\",
             {choice.bootLetter, choice.systemLetter}));
  const bool suspend = NeedsSuspension(checked);
  if (suspend)
    Say(ProtectionLine(choice.systemLetter, *checked.protection) +
        u": suspended for one restart as the install's last step");

  if (CheckFailure failed = RunInstallChecks(env, choice, inventory, CheckStage::BeforeDownload);
      failed.check)
    return Fail(OutcomeOf(failed.check->exitCode), failed.detail);
  LogStep(u"free space", true);

  RefreshManifest(run);
  if (StepResult downloaded = Download(run); !downloaded)
    return Fail(OutcomeOfFailure(downloaded, kExitDownloadFailed), DescribeFailure(downloaded));
  Say(u"package: downloaded and checked");

  StartupBootScan(env, inventory, run.bootScan);  // already run; does nothing then
  // Asking nothing, the run replaces another program's one-time boot; the log names it.
  LogForeignSequence(FindForeignBootSequence(env, choice.bootLetter));
  if (StepResult installed =
          InstallWinPeWithRecord(env, inventory, choice.bootLetter, choice.systemLetter, suspend);
      !installed)
    return Fail(OutcomeOfFailure(installed, kExitInstallFailed), DescribeFailure(installed));
  Say(u"installed: the next start of this PC enters WinPE");

  if (restart) {
    Say(u"restarting now");
    // A reboot: a full start through the boot manager, fast startup or not.
    if (Result<> restarting = Sys().system().InitiateSystemShutdownEx(0, true, true, 0);
        !restarting)
      return Fail(OutcomeOf(kExitRestartFailed),
                  Format(u"Windows error %u", {unsigned(restarting.error())}));
  } else if (FastStartupEnabled()) {
    // Left to the user, who might shut down instead: with fast startup that resumes Windows.
    Say(kFastStartupHint);
  }
  LogLine(u"exit code 0");
  return kExitSuccess;
}

}  // namespace

int RunUnattendedInstall(RunState& run, bool restart, bool suspendBitLocker) {
  std::u16string args = u"/install";
  if (restart)
    args += u" /restart";
  if (suspendBitLocker)
    args += u" /suspend-bitlocker";
  LogRunStart(run.environment, args);
  // The windowed program's own start and stop: the transfer library, the inventory and the
  // start-up scan; at the end its letters and its task go, the library last.
  StartProgram(run);
  int code = Install(run, restart, suspendBitLocker);
  StopProgram(run);
  return code;
}

}  // namespace lwp
