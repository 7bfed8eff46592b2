// The storage area of the Win32 platform: volumes, drive letters, free space (win32_volumes.cpp)
// and BitLocker through WMI (win32_bitlocker.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/storage.h"

namespace lwp::win32 {

// Implements the Storage interface for Windows without adding fields of its own, so calls share no
// state through this class and volumes or drives are named anew in each call.
class Win32Storage final : public Storage {
 public:
  Result<std::vector<std::u16string>> ListVolumes() override;
  Result<uint64_t> GetDiskFreeSpaceEx(const std::u16string& root) override;
  Result<VolumeInformation> GetVolumeInformation(const std::u16string& root) override;
  // A volume may be mounted at several paths or at none, hence a list.
  Result<std::vector<std::u16string>> GetVolumePathNamesForVolumeName(
      const std::u16string& volumeName, uint32_t room) override;
  // No Result here: Win32 reports a bad root as a drive type too.
  uint32_t GetDriveType(const std::u16string& root) override;
  Result<std::vector<std::u16string>> GetLogicalDriveStrings(uint32_t room) override;
  Result<> DefineDosDevice(uint32_t flags, const std::u16string& deviceName,
                           const std::u16string& targetPath) override;

  Result<VolumeProtection> QueryVolumeProtection(const std::u16string& drive) override;
  // BitLocker's own count of 0 lasts until protection is resumed explicitly.
  Result<> SuspendVolumeProtection(const std::u16string& drive, uint32_t restarts) override;
  Result<> ResumeVolumeProtection(const std::u16string& drive) override;
};

}  // namespace lwp::win32
