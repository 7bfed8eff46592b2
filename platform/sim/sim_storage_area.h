// The storage area of the simulated machine: volumes, drive letters, free space and BitLocker.
// The machine keeps the volumes and letters, which files share; this class answers the calls
// on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/storage.h"

namespace lwp {

class SimMachine;

class SimStorage final : public Storage {
 public:
  explicit SimStorage(SimMachine& machine) : machine_(machine) {}
  SimStorage(const SimStorage&) = delete;
  SimStorage& operator=(const SimStorage&) = delete;

  // sim_volumes.cpp
  Result<std::vector<std::u16string>> ListVolumes() override;
  Result<uint64_t> GetDiskFreeSpaceEx(const std::u16string& root) override;
  Result<VolumeInformation> GetVolumeInformation(const std::u16string& root) override;
  Result<std::vector<std::u16string>> GetVolumePathNamesForVolumeName(
      const std::u16string& volumeName, uint32_t room) override;
  uint32_t GetDriveType(const std::u16string& root) override;
  Result<std::vector<std::u16string>> GetLogicalDriveStrings(uint32_t room) override;
  Result<> DefineDosDevice(uint32_t flags, const std::u16string& deviceName,
                           const std::u16string& targetPath) override;

  // sim_bitlocker.cpp
  Result<VolumeProtection> QueryVolumeProtection(const std::u16string& drive) override;
  Result<> SuspendVolumeProtection(const std::u16string& drive, uint32_t restarts) override;
  Result<> ResumeVolumeProtection(const std::u16string& drive) override;

 private:
  SimMachine& machine_;
};

}  // namespace lwp
