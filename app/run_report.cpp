/*
 * Writes the PC's facts and the install choice as run log lines, and sends a given line to console
 * and log together.
 */
#include "app/run_report.h"

#include "app/install_choice.h"
#include "kit/command_line.h"
#include "platform/platform.h"
#include "platform/system_services.h"
#include "system/run_log.h"
#include "system/system_environment.h"
#include "system/winpe_machine.h"
#include "text/format.h"

namespace lwp {

void LogRunStart(const SystemEnvironment& env, const std::u16string& how) {
  LogLine(Format(u"localwinpe %s started (%s)", {kProgramVersion, how}));
  // A drive letter of 0 is logged as `?`, so a BIOS PC without one reads `on ?:, firmware BIOS`.
  LogLine(Format(
      u"Windows %u.%u.%u %s on %c:, firmware %s%s",
      {env.windowsMajor(), env.windowsMinor(), env.windowsBuild(),
       MachineName(Sys().system().NativeMachine()), env.windowsDrive ? env.windowsDrive : u'?',
       env.firmwareIsUefi ? u"UEFI" : u"BIOS", env.insideWinPE ? u", inside WinPE" : u""}));
}

void LogInstallChoice(const InstallChoice& choice) {
  LogLine(u"disk: " + (choice.diskFound ? choice.diskText : u"none found"));
  // The disk line is already written, so a disk without partitions still shows in the log; the
  // partition and system lines are left out.
  if (!choice.partitionsFound) {
    LogLine(u"system and boot partitions: none found");
    return;
  }
  LogLine(u"system partition: " + choice.systemText);
  LogLine(u"boot partition: " + choice.bootText);
  LogLine(u"system: " + (choice.osLabel.empty() ? u"unknown" : choice.osLabel));
}

void Say(const std::u16string& line) {
  kit::ConsolePrint(line);
  LogLine(line);
}

}  // namespace lwp
