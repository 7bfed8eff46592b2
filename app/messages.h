// Every text the program says to its user, in one place.
//
// First the ends a run can come to, one row each: its exit code, the text the window shows and
// the console prints (null for ends only a run without windows meets), the English words of the
// exit-code list (`/?`, docs/command-line.md, held together by a test), and the failed steps
// that lead there. The install checks (app/install_checks.h) pick their row by exit code; a
// failed download or install picks its row by its step. Then the questions and notices of the
// windows, which end nothing and so have no code.
#pragma once

#include <vector>

#include "app/exit_codes.h"
#include "system/step_result.h"

namespace lwp {

struct Outcome {
  ExitCode code;
  const char16_t* text;     // window and console; null: no window ever shows this end
  const char16_t* meaning;  // the exit-code list's words after the text
  std::vector<Step> steps;  // failed steps of the download or the install that end here
};

// Every row, by exit code, each code once.
const std::vector<Outcome>& Outcomes();
// The row of `code`; every ExitCode has one.
const Outcome& OutcomeOf(ExitCode code);
// A failed download or install: the row that lists its step, else the row of `otherwise`
// (kExitDownloadFailed, kExitInstallFailed). A file that does not fit on the drive is a lack of
// space whatever the check before the download found; a file the publisher's statement does not
// cover is told as such wherever it is found.
const Outcome& OutcomeOfFailure(const StepResult& failed, ExitCode otherwise);

// --- the windows' questions and notices ----------------------------------------------------

// The confirmation: the boot and the system drive's letters.
inline constexpr char16_t kConfirmQuestionFormat[] = u"请您确认:引导盘:%c:\\ 系统盘:%c:\\";
// Added to the confirmation when the one-time boot names another program's entry, around its
// name(s).
inline constexpr char16_t kForeignSequenceBefore[] = u"另一程序设定的下次启动项“";
inline constexpr char16_t kForeignSequenceAfter[] = u"”将被替换。";
// Added to the confirmation when BitLocker protection of the system drive (its letter) is on.
inline constexpr char16_t kBitLockerQuestionFormat[] =
    u"系统盘%c:已启用BitLocker保护，是否暂停保护一次重启?";
inline constexpr char16_t kRestartQuestion[] = u"是否立即重启电脑进入WINPE系统?";
inline constexpr char16_t kNextStartIsWinPeMessage[] = u"下次重启电脑将会自动进入WINPE系统";
inline constexpr char16_t kFastStartupHint[] = u"请选择“重启”，关机后再开机不会进入WINPE";

}  // namespace lwp
