// The exit codes of the runs without windows: one for each message the windowed installer would
// have shown, so a deployment script can tell every failure apart.
#pragma once

#include <cstdint>
#include <vector>

namespace lwp {

enum ExitCode : int {
  kExitSuccess = 0,
  kExitBadCommandLine = 2,
  kExitAnotherCopy = 3,
  // /install, in the order its checks run, except 21: that check runs right after 15's.
  kExitNoDisk = 10,             // "未找到硬盘"
  kExitNoSystemPartition = 11,  // "未找到系统分区"
  kExitNoBootPartition = 12,    // "未找到引导分区"
  kExitNoSystem = 13,           // "系统分区下未找到操作系统"
  kExitNotTheSystemDrive = 14,  // "请安装WINPE到当前硬盘系统分区"
  kExitInsideWinPe = 15,        // "建议您在Windows模式下运行"
  kExitFreeSpaceUnknown = 16,   // "获取安装分区信息失败"
  kExitTooLittleSpace = 17,     // "安装分区空闲空间必须大于1GB"
  kExitDownloadFailed = 18,     // "WINPE下载失败"
  kExitInstallFailed = 19,      // "本地WINPE安装失败"
  kExitRestartFailed = 20,      // installed, but the restart asked for was refused
  kExitCannotStartWinPe = 21,   // "此电脑无法启动64位WINPE"
  // /remove.
  kExitRemoveIncomplete = 30,  // something of ours is still in the store, or a file remains
  kExitNoStore = 31,           // no boot store could be mounted
};

struct ExitCodeInfo {
  int code;
  const char16_t* meaning;
};
const std::vector<ExitCodeInfo>& ExitCodeTable();

}  // namespace lwp
