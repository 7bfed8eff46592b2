// What an install tells about a package download that failed, the same in the window and on the
// command line: a file that does not fit on the drive is a lack of space, whatever the check
// before the download found, and everything else a failed download.
#pragma once

#include <cstdint>

#include "system/step_result.h"

namespace lwp {

// The free space both installs ask for before the download; the package itself may need more,
// which only its download can tell.
inline constexpr uint64_t kRequiredFreeBytes = 0x40000000ull;  // 1 GiB

inline constexpr char16_t kTooLittleSpaceMessage[] = u"安装分区空闲空间必须大于1GB";
inline constexpr char16_t kFreeSpaceUnknownMessage[] = u"获取安装分区信息失败";
inline constexpr char16_t kDownloadFailedMessage[] = u"WINPE下载失败";

struct DownloadFailureShown {
  const char16_t* message;
  int exitCode;  // of the run without windows
};

DownloadFailureShown ShowDownloadFailure(const StepResult& downloaded);

}  // namespace lwp
