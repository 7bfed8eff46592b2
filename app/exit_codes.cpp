#include "app/exit_codes.h"

namespace lwp {

const std::vector<ExitCodeInfo>& ExitCodeTable() {
  static const std::vector<ExitCodeInfo> table = {
      {kExitSuccess, u"done"},
      {kExitBadCommandLine, u"bad command line"},
      {kExitAnotherCopy, u"another copy of the program is running"},
      {kExitNoDisk, u"未找到硬盘 (no disk of the running Windows)"},
      {kExitNoSystemPartition, u"未找到系统分区 (no system partition)"},
      {kExitNoBootPartition, u"未找到引导分区 (no boot partition)"},
      {kExitNoSystem, u"系统分区下未找到操作系统 (no Windows found)"},
      {kExitNotTheSystemDrive, u"请安装WINPE到当前硬盘系统分区 (not the running Windows' drive)"},
      {kExitInsideWinPe, u"建议您在Windows模式下运行 (running inside WinPE)"},
      {kExitCannotStartWinPe, u"此电脑无法启动64位WINPE (this PC cannot start a 64-bit x86 WinPE)"},
      {kExitFreeSpaceUnknown, u"获取安装分区信息失败 (free space unreadable)"},
      {kExitTooLittleSpace,
       u"安装分区空闲空间必须大于1GB (less than 1 GiB free, or no room for the package)"},
      {kExitDownloadFailed, u"WINPE下载失败 (download or check failed)"},
      {kExitInstallFailed, u"本地WINPE安装失败 (boot entry not written)"},
      {kExitRestartFailed, u"installed, but the restart was refused"},
      {kExitRemoveIncomplete, u"remove: something of ours is left"},
      {kExitNoStore, u"remove: no boot store could be mounted"},
  };
  return table;
}

}  // namespace lwp
