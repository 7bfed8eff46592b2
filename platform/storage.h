// The storage area of the platform: volumes, drive letters, free space and BitLocker's
// protection of a volume. Disks and volumes are opened as files (platform/files.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/win_types.h"

namespace lwp {

// BitLocker's view of one volume, as the WMI class Win32_EncryptableVolume answers it.
struct VolumeProtection {
  // GetProtectionStatus: 0 off (never turned on, waiting for activation, or suspended), 1 on,
  // 2 unknown (the volume is locked).
  uint32_t status = 0;
  // GetKeyProtectorType of each protector GetKeyProtectors lists: 1 TPM, 2 external key,
  // 3 numerical password, 4 TPM and PIN, ... An encrypted volume that lists protectors while its
  // status is 0 is suspended; one without protectors waits for activation (a clear key).
  std::vector<uint32_t> protectorTypes;
  bool operator==(const VolumeProtection&) const = default;
};

// Volumes and drive letters, reached through `Sys().storage()`.
class Storage {
 public:
  virtual ~Storage() = default;

  // FindFirstVolumeW / FindNextVolumeW / FindVolumeClose as one walk: the volume GUID paths
  // (\\?\Volume{...}\); fails when the list cannot be started.
  virtual Result<std::vector<std::u16string>> ListVolumes() = 0;
  // GetDiskFreeSpaceExW: the total number of free bytes on the volume.
  virtual Result<uint64_t> GetDiskFreeSpaceEx(const std::u16string& root) = 0;
  virtual Result<VolumeInformation> GetVolumeInformation(const std::u16string& root) = 0;
  // GetVolumePathNamesForVolumeNameW with room for `room` units: the paths of the list.
  virtual Result<std::vector<std::u16string>> GetVolumePathNamesForVolumeName(
      const std::u16string& volumeName, uint32_t room) = 0;
  // GetDriveTypeW: a plain fact, DRIVE_NO_ROOT_DIR for a root that is not there.
  virtual uint32_t GetDriveType(const std::u16string& root) = 0;
  // GetLogicalDriveStringsW into a buffer of `room` units: the roots ("C:\"); fails when the call
  // answers 0 or the list does not fit (ERROR_INSUFFICIENT_BUFFER).
  virtual Result<std::vector<std::u16string>> GetLogicalDriveStrings(uint32_t room) = 0;
  virtual Result<> DefineDosDevice(uint32_t flags, const std::u16string& deviceName,
                                   const std::u16string& targetPath) = 0;

  // BitLocker (WMI namespace root\CIMV2\Security\MicrosoftVolumeEncryption).
  // The drive is named as Win32_EncryptableVolume's DriveLetter ("C:"). Failures answer an
  // HRESULT as the code: WBEM_E_INVALID_NAMESPACE_ where the system has no
  // BitLocker (Wine, editions without it), WBEM_E_NOT_FOUND_ when no encryptable volume has that
  // letter, WBEM_E_INVALID_PARAMETER_ for a drive not named as a letter and a colon (checked
  // first: the letter goes into a query), the method's own return value (FVE_E_...) when it
  // refused.
  virtual Result<VolumeProtection> QueryVolumeProtection(const std::u16string& drive) = 0;
  // DisableKeyProtectors(DisableCount = restarts): the key lies in the clear until `restarts`
  // Windows starts have passed, then protection resumes by itself. The count exists from
  // Windows 8 on; 0 suspends until EnableKeyProtectors.
  virtual Result<> SuspendVolumeProtection(const std::u16string& drive, uint32_t restarts) = 0;
  // EnableKeyProtectors: protection back on (success when it already was).
  virtual Result<> ResumeVolumeProtection(const std::u16string& drive) = 0;
};

}  // namespace lwp
