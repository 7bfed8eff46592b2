// The records a simulated machine is made of: its disks, partitions, volumes, extra drive
// letters, file version information, and the record of the calls the program made.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace lwp {

class SimMachine;

// One entry of a disk's drive layout. Empty MBR entries and the container of an extended
// partition are entries too (number 0), as IOCTL_DISK_GET_DRIVE_LAYOUT_EX lists them.
struct SimPartition {
  uint32_t number = 0;  // PartitionNumber; 0 for an empty entry or an extended container
  int64_t offset = 0;   // StartingOffset in bytes
  int64_t length = 0;   // PartitionLength in bytes
  // MBR entries.
  uint8_t mbrType = 0;  // 0x07 NTFS, 0x0C FAT32, 0x05/0x0F extended, 0x27 recovery...
  bool active = false;  // BootIndicator
  bool recognized = true;
  // GPT entries.
  Guid gptType;
  Guid gptId;
  uint64_t gptAttributes = 0;
  std::u16string gptName;
  // The first sector: its OEM name at offset 3 comes from `oemName` when given (8 bytes, padded
  // with spaces), else from the file system ("NTFS", "FAT32", "FAT", "exFAT").
  std::string fileSystem;
  std::string oemName;
};

// Bytes placed on a disk at a byte offset, over the sectors the sim makes itself.
struct SimDiskBytes {
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};

// A physical disk, \\.\PhysicalDriveN.
struct SimDisk {
  uint32_t number = 0;
  WinError openError = 0;  // when not 0, opening the disk fails with this error
  // FILE_FS_DEVICE_INFORMATION; `fsDeviceFails` makes the query answer nothing.
  uint32_t fsDeviceType = win::FILE_DEVICE_DISK_;
  uint32_t fsCharacteristics = 0;
  bool fsDeviceFails = false;
  // STORAGE_DEVICE_DESCRIPTOR.
  uint32_t busType = win::BusTypeSata;
  bool removableMedia = false;
  uint8_t scsiDeviceType = 0;  // DeviceType: 0 = direct-access block device
  uint8_t deviceTypeModifier = 0;
  bool commandQueueing = false;
  std::string vendor;  // empty: no identification string (offset 0)
  std::string product;
  std::string revision;
  std::string serial;
  // Size and geometry.
  uint64_t size = 0;
  uint32_t bytesPerSector = 512;
  // Drive layout.
  uint32_t style = win::PARTITION_STYLE_RAW_;
  uint32_t mbrSignature = 0;
  Guid gptDiskId;
  uint32_t gptRevision = 0x00010000;
  uint32_t gptHeaderSize = 92;
  uint32_t gptMaxPartitionCount = 128;
  std::vector<SimPartition> partitions;
  std::vector<SimDiskBytes> bytes;
  // Device requests that fail, by name, with their error: "GetDriveGeometryEx", "GetLengthInfo",
  // "GetPartitionInfo", "GetPartitionInfoEx", "GetDriveGeometry", "UpdateProperties",
  // "GetDriveLayoutEx", "QueryStorageDeviceDescriptor", "GetDeviceNumber", "Read".
  std::map<std::string, WinError> failing;
};

// Where a volume lies: a partition of a disk.
struct SimExtentRef {
  uint32_t disk = 0;
  uint32_t partition = 0;  // PartitionNumber
};

// BitLocker on a volume whose partition carries its mark ("-FVE-FS-"): how WMI's
// Win32_EncryptableVolume answers for it, and how a start of the PC meets it.
struct SimBitLocker {
  // On: the TPM releases the key only to the boot it was sealed for. Suspended: the key lies in
  // the clear. Off: no protector is on yet (device encryption waiting for activation).
  enum class Protection { Off, On, Suspended } protection = Protection::On;
  std::vector<uint32_t> protectors;  // key protector types: 1 TPM, 3 numerical password...
  // While suspended: the Windows starts left before protection resumes by itself; 0 lasts until
  // it is resumed.
  uint32_t suspendCount = 0;
  bool operator==(const SimBitLocker&) const = default;
};

// A volume (\\?\Volume{guid}\) with its files. A volume without extents lies on no disk (the
// RAM disk of a WinPE, for example).
struct SimVolume {
  Guid guid;
  std::vector<SimExtentRef> extents;
  char16_t letter = 0;                      // 0: no drive letter
  std::vector<std::u16string> mountPoints;  // folder mount points, "D:\\mnt\\data\\"
  std::u16string label;
  std::u16string fileSystem = u"NTFS";
  uint32_t serial = 0;
  uint64_t freeBytes = 0;
  uint32_t driveType = 0;  // 0: DRIVE_FIXED, or DRIVE_REMOVABLE on a removable-media disk
  bool listed = true;      // appears in FindFirstVolume/FindNextVolume
  std::optional<SimBitLocker> bitLocker;  // none: not encrypted
  // Calls on this volume that fail, by name, with their error: "Open", "GetDeviceNumber",
  // "GetVolumeDiskExtents", "GetDiskFreeSpaceEx", "GetVolumeInformation",
  // "GetVolumePathNamesForVolumeName".
  std::map<std::string, WinError> failing;
};

// A drive letter that is not a volume of the machine's disks (a CD-ROM drive, a network
// drive...): it only answers its drive type.
struct SimDriveLetter {
  char16_t letter = 0;
  uint32_t driveType = win::DRIVE_CDROM_;
};

// The version resource of a file: GetFileVersionInfo answers a VS_VERSIONINFO block made
// from it.
struct SimVersionInfo {
  uint16_t fileVersion[4] = {};
  uint16_t productVersion[4] = {};
  uint32_t signature = 0xFEEF04BD;  // another value makes a block with a wrong signature
  uint32_t fileType = 1;            // VFT_APP; 2 for a DLL
};

// One call the program made through the platform.
struct SimCall {
  std::string name;               // "RegOpenKeyEx", "CreateFile", "Handle.Read"...
  std::vector<std::string> args;  // the arguments as UTF-8 text
  uint32_t options = 0;           // registry options (RegOpenKeyEx / RegCreateKeyEx)
  uint32_t samDesired = 0;        // registry access rights asked

  std::string Text() const;  // "Name(arg1, arg2)"
};

// A process started with CreateProcess.
struct SimProcessRun {
  std::u16string applicationName;
  std::u16string commandLine;
  uint16_t showWindow = 0;
  uint32_t exitCode = 0;
};

// A restart asked with InitiateSystemShutdownEx.
struct SimShutdownRequest {
  uint32_t timeout = 0;
  bool forceAppsClosed = false;
  bool reboot = false;
  uint32_t reason = 0;
};

// A program the simulated machine can run: gets the machine and the process's start data,
// answers the exit code. Runs synchronously inside CreateProcess, without the machine's lock,
// and may use the machine through its Platform methods.
using SimProgram = std::function<uint32_t(SimMachine& machine, const SimProcessRun& start)>;

}  // namespace lwp
