#include "app/messages.h"

#include <string>

#include "system/free_space_reserve.h"
#include "text/format.h"

namespace lwp {

namespace {

// The last gibibyte's reserve, named in whole gigabytes in the message and the list.
const char16_t* TooLittleSpaceText() {
  static const std::u16string text =
      Format(u"安装分区空闲空间必须大于%uGB", {unsigned(kReservedFreeBytes >> 30)});
  return text.c_str();
}

const char16_t* TooLittleSpaceMeaning() {
  static const std::u16string text = Format(u"less than %u GiB free, or no room for the package",
                                            {unsigned(kReservedFreeBytes >> 30)});
  return text.c_str();
}

}  // namespace

const std::vector<Outcome>& Outcomes() {
  static const std::vector<Outcome> rows = {
      {kExitSuccess, nullptr, u"done", {}},
      {kExitBadCommandLine, nullptr, u"bad command line", {}},
      {kExitAnotherCopy, nullptr, u"another copy of the program is running", {}},
      // /install, in the order its checks run (21 and BitLocker's 25, 24, 23 right after 15).
      {kExitNoDisk, u"未找到硬盘", u"no disk of the running Windows", {}},
      {kExitNoSystemPartition, u"未找到系统分区", u"no system partition", {}},
      {kExitNoBootPartition, u"未找到引导分区", u"no boot partition", {}},
      {kExitNoSystem, u"系统分区下未找到操作系统", u"no Windows found", {}},
      {kExitNotTheSystemDrive,
       u"请安装WINPE到当前硬盘系统分区",
       u"not the running Windows' drive",
       {}},
      {kExitInsideWinPe, u"建议您在Windows模式下运行", u"running inside WinPE", {}},
      {kExitCannotStartWinPe,
       u"此电脑无法启动64位WINPE",
       u"this PC cannot start a 64-bit x86 WinPE",
       {}},
      // BitLocker, read before the question (23 to 25) and suspended as the install's last
      // change (26).
      {kExitBitLockerUnknown,
       u"无法确定系统分区的BitLocker保护状态",
       u"the system partition is encrypted and its BitLocker protection cannot be read",
       {}},
      {kExitBitLockerWindows7,
       u"系统分区已启用BitLocker保护，Windows 7下无法安装WINPE",
       u"BitLocker protection is on under Windows 7, which cannot suspend it for one restart",
       {}},
      {kExitBitLockerOn,
       u"系统分区已启用BitLocker保护",
       u"BitLocker protection is on; /suspend-bitlocker suspends it for one restart",
       {}},
      {kExitFreeSpaceUnknown,
       u"获取安装分区信息失败",
       u"free space unreadable",
       {Step::DownloadFreeSpace}},
      {kExitTooLittleSpace, TooLittleSpaceText(), TooLittleSpaceMeaning(), {Step::DownloadNoRoom}},
      {kExitDownloadFailed, u"WINPE下载失败", u"download or check failed", {}},
      {kExitInstallFailed, u"本地WINPE安装失败", u"boot entry not written", {}},
      {kExitBitLockerSuspendFailed,
       u"暂停BitLocker保护失败",
       u"BitLocker could not be suspended for one restart; the store is put back",
       {Step::BitLockerSuspend, Step::BitLockerRecord}},
      {kExitRestartFailed, nullptr, u"installed, but the restart was refused", {}},
      // A manifest or file that no valid statement of the publisher covers, found by the
      // download or by the check at the moment of use.
      {kExitPackageNotSigned,
       u"WINPE安装包签名校验失败",
       u"a manifest or file no valid statement of the publisher covers",
       {Step::StatementMissing, Step::StatementSignature, Step::StatementFormat,
        Step::StatementRetiredKey, Step::StatementExpired, Step::StatementRollback,
        Step::StatementManifest, Step::StatementFile}},
      // /remove.
      {kExitRemoveIncomplete, nullptr, u"remove: something of ours is left", {}},
      {kExitNoStore, nullptr, u"remove: no boot store could be mounted", {}},
  };
  return rows;
}

namespace {

const Outcome* FindOutcome(ExitCode code) {
  for (const Outcome& row : Outcomes())
    if (row.code == code)
      return &row;
  return nullptr;
}

}  // namespace

const Outcome& OutcomeOf(ExitCode code) {
  // Every code has its row (ExitCodeDocument holds the rows to the documented codes); were one
  // missing, it would read as the failed install rather than as success.
  const Outcome* row = FindOutcome(code);
  return row ? *row : *FindOutcome(kExitInstallFailed);
}

const Outcome& OutcomeOfFailure(const StepResult& failed, ExitCode otherwise) {
  for (const Outcome& row : Outcomes())
    for (Step step : row.steps)
      if (step == failed.step())
        return row;
  return OutcomeOf(otherwise);
}

}  // namespace lwp
