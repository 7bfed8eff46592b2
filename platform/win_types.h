// Windows constants and plain records that the portable code needs, spelled as Windows spells
// them but defined here so that nothing above platform/ includes <windows.h>.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "text/guid.h"

namespace lwp {

using WinError = uint32_t;  // a Win32 error code (GetLastError / LSTATUS)

namespace win {

// Error codes.
inline constexpr WinError ERROR_SUCCESS_ = 0;
inline constexpr WinError ERROR_INVALID_FUNCTION_ = 1;
inline constexpr WinError ERROR_FILE_NOT_FOUND_ = 2;
inline constexpr WinError ERROR_PATH_NOT_FOUND_ = 3;
inline constexpr WinError ERROR_ACCESS_DENIED_ = 5;
inline constexpr WinError ERROR_INVALID_HANDLE_ = 6;
inline constexpr WinError ERROR_NOT_ENOUGH_MEMORY_ = 8;
inline constexpr WinError ERROR_NOT_READY_ = 21;
inline constexpr WinError ERROR_SHARING_VIOLATION_ = 32;
inline constexpr WinError ERROR_HANDLE_EOF_ = 38;
inline constexpr WinError ERROR_NOT_SUPPORTED_ = 50;
inline constexpr WinError ERROR_FILE_EXISTS_ = 80;
inline constexpr WinError ERROR_INVALID_PARAMETER_ = 87;
inline constexpr WinError ERROR_CALL_NOT_IMPLEMENTED_ = 120;
inline constexpr WinError ERROR_INSUFFICIENT_BUFFER_ = 122;
inline constexpr WinError ERROR_ALREADY_EXISTS_ = 183;
inline constexpr WinError ERROR_MORE_DATA_ = 234;
inline constexpr WinError ERROR_NO_MORE_ITEMS_ = 259;
inline constexpr WinError ERROR_NOT_ALL_ASSIGNED_ = 1300;
inline constexpr WinError ERROR_NO_SUCH_PRIVILEGE_ = 1313;
inline constexpr WinError ERROR_ENVVAR_NOT_FOUND_ = 203;  // no firmware variable of that name
inline constexpr WinError ERROR_PRIVILEGE_NOT_HELD_ = 1314;
inline constexpr WinError ERROR_BADDB_ = 1009;
inline constexpr WinError ERROR_DISK_FULL_ = 112;
inline constexpr WinError ERROR_FILE_INVALID_ = 1006;      // a handle that names another file
inline constexpr WinError ERROR_CANT_ACCESS_FILE_ = 1920;  // a link where a file must be
// WinHTTP's: the configuration script's server asked who is there and was not answered.
inline constexpr WinError ERROR_WINHTTP_LOGIN_FAILURE_ = 12015;
inline constexpr WinError ERROR_WINHTTP_AUTODETECTION_FAILED_ = 12180;

// CreateFileW.
inline constexpr uint32_t GENERIC_READ_ = 0x80000000u;
inline constexpr uint32_t GENERIC_WRITE_ = 0x40000000u;
inline constexpr uint32_t FILE_SHARE_READ_ = 0x1;
inline constexpr uint32_t FILE_SHARE_WRITE_ = 0x2;
inline constexpr uint32_t FILE_SHARE_DELETE_ = 0x4;
inline constexpr uint32_t CREATE_NEW_ = 1;
inline constexpr uint32_t CREATE_ALWAYS_ = 2;
inline constexpr uint32_t OPEN_EXISTING_ = 3;
inline constexpr uint32_t OPEN_ALWAYS_ = 4;
inline constexpr uint32_t TRUNCATE_EXISTING_ = 5;
inline constexpr uint32_t FILE_ATTRIBUTE_READONLY_ = 0x1;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN_ = 0x2;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM_ = 0x4;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY_ = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL_ = 0x80;
inline constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT_ = 0x400;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES_ = 0xFFFFFFFFu;

// CreateFileW flags: open the link itself instead of what it points at; open a folder.
inline constexpr uint32_t FILE_FLAG_OPEN_REPARSE_POINT_ = 0x00200000;
inline constexpr uint32_t FILE_FLAG_BACKUP_SEMANTICS_ = 0x02000000;

// Standard access rights and the file rights that change a file or folder.
inline constexpr uint32_t DELETE_ = 0x00010000;
inline constexpr uint32_t WRITE_DAC_ = 0x00040000;
inline constexpr uint32_t WRITE_OWNER_ = 0x00080000;
inline constexpr uint32_t SYNCHRONIZE_ = 0x00100000;
inline constexpr uint32_t GENERIC_ALL_ = 0x10000000u;
inline constexpr uint32_t FILE_WRITE_DATA_ = 0x0002;   // also FILE_ADD_FILE on a folder
inline constexpr uint32_t FILE_APPEND_DATA_ = 0x0004;  // also FILE_ADD_SUBDIRECTORY
inline constexpr uint32_t FILE_WRITE_EA_ = 0x0010;
inline constexpr uint32_t FILE_DELETE_CHILD_ = 0x0040;
inline constexpr uint32_t FILE_WRITE_ATTRIBUTES_ = 0x0100;
inline constexpr uint32_t FILE_ALL_ACCESS_ = 0x001F01FF;
inline constexpr uint32_t FILE_GENERIC_READ_EXECUTE_ = 0x001200A9;  // "read & execute"

// ACE flags.
inline constexpr uint8_t OBJECT_INHERIT_ACE_ = 0x1;
inline constexpr uint8_t CONTAINER_INHERIT_ACE_ = 0x2;
inline constexpr uint8_t INHERIT_ONLY_ACE_ = 0x8;
inline constexpr uint8_t INHERITED_ACE_ = 0x10;

// MoveFileExW.
inline constexpr uint32_t MOVEFILE_REPLACE_EXISTING_ = 0x1;
inline constexpr uint32_t MOVEFILE_WRITE_THROUGH_ = 0x8;

// Registry.
inline constexpr uint32_t REG_NONE_ = 0;
inline constexpr uint32_t REG_SZ_ = 1;
inline constexpr uint32_t REG_EXPAND_SZ_ = 2;
inline constexpr uint32_t REG_BINARY_ = 3;
inline constexpr uint32_t REG_DWORD_ = 4;
inline constexpr uint32_t REG_MULTI_SZ_ = 7;
inline constexpr uint32_t REG_QWORD_ = 11;
inline constexpr uint32_t REG_OPTION_BACKUP_RESTORE_ = 4;
inline constexpr uint32_t KEY_QUERY_VALUE_ = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE_ = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY_ = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS_ = 0x0008;
inline constexpr uint32_t KEY_NOTIFY_ = 0x0010;
inline constexpr uint32_t KEY_CREATE_LINK_ = 0x0020;
inline constexpr uint32_t KEY_WOW64_64KEY_ = 0x0100;
inline constexpr uint32_t READ_CONTROL_ = 0x00020000;  // also a file right
inline constexpr uint32_t KEY_READ_ = 0x20019;
inline constexpr uint32_t KEY_WRITE_ = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS_ = 0xF003F;

// Drive types (GetDriveTypeW).
inline constexpr uint32_t DRIVE_UNKNOWN_ = 0;
inline constexpr uint32_t DRIVE_NO_ROOT_DIR_ = 1;
inline constexpr uint32_t DRIVE_REMOVABLE_ = 2;
inline constexpr uint32_t DRIVE_FIXED_ = 3;
inline constexpr uint32_t DRIVE_REMOTE_ = 4;
inline constexpr uint32_t DRIVE_CDROM_ = 5;
inline constexpr uint32_t DRIVE_RAMDISK_ = 6;

// DefineDosDeviceW.
inline constexpr uint32_t DDD_RAW_TARGET_PATH_ = 0x1;
inline constexpr uint32_t DDD_REMOVE_DEFINITION_ = 0x2;
inline constexpr uint32_t DDD_EXACT_MATCH_ON_REMOVE_ = 0x4;

// Device types and characteristics (FILE_FS_DEVICE_INFORMATION, STORAGE_DEVICE_NUMBER).
inline constexpr uint32_t FILE_DEVICE_CD_ROM_ = 0x02;
inline constexpr uint32_t FILE_DEVICE_CD_ROM_FILE_SYSTEM_ = 0x03;
inline constexpr uint32_t FILE_DEVICE_DISK_ = 0x07;
inline constexpr uint32_t FILE_DEVICE_DISK_FILE_SYSTEM_ = 0x08;
inline constexpr uint32_t FILE_DEVICE_NETWORK_ = 0x12;
inline constexpr uint32_t FILE_DEVICE_NETWORK_FILE_SYSTEM_ = 0x14;
inline constexpr uint32_t FILE_DEVICE_VIRTUAL_DISK_ = 0x24;
inline constexpr uint32_t FILE_REMOVABLE_MEDIA_ = 0x1;
inline constexpr uint32_t FILE_FLOPPY_DISKETTE_ = 0x4;
inline constexpr uint32_t FILE_REMOTE_DEVICE_ = 0x10;

// STORAGE_BUS_TYPE.
inline constexpr uint32_t BusTypeUnknown = 0;
inline constexpr uint32_t BusTypeScsi = 1;
inline constexpr uint32_t BusTypeAtapi = 2;
inline constexpr uint32_t BusTypeAta = 3;
inline constexpr uint32_t BusType1394 = 4;
inline constexpr uint32_t BusTypeSsa = 5;
inline constexpr uint32_t BusTypeFibre = 6;
inline constexpr uint32_t BusTypeUsb = 7;
inline constexpr uint32_t BusTypeRAID = 8;
inline constexpr uint32_t BusTypeiScsi = 9;
inline constexpr uint32_t BusTypeSas = 10;
inline constexpr uint32_t BusTypeSata = 11;
inline constexpr uint32_t BusTypeSd = 12;
inline constexpr uint32_t BusTypeMmc = 13;
inline constexpr uint32_t BusTypeVirtual = 14;
inline constexpr uint32_t BusTypeFileBackedVirtual = 15;
inline constexpr uint32_t BusTypeSpaces = 16;
inline constexpr uint32_t BusTypeNvme = 17;

// PARTITION_STYLE.
inline constexpr uint32_t PARTITION_STYLE_MBR_ = 0;
inline constexpr uint32_t PARTITION_STYLE_GPT_ = 1;
inline constexpr uint32_t PARTITION_STYLE_RAW_ = 2;

// Process start-up.
inline constexpr uint16_t SW_HIDE_ = 0;
inline constexpr uint32_t STARTF_USESHOWWINDOW_ = 0x1;

// Privileges.
inline constexpr uint32_t TOKEN_ADJUST_PRIVILEGES_ = 0x0020;
inline constexpr uint32_t TOKEN_QUERY_ = 0x0008;
inline constexpr uint32_t SE_PRIVILEGE_ENABLED_ = 0x2;

// Machine types (IMAGE_FILE_MACHINE_*): of a PE image's COFF header, and what IsWow64Process2
// answers for the machine Windows runs on.
inline constexpr uint16_t IMAGE_FILE_MACHINE_UNKNOWN_ = 0;
inline constexpr uint16_t IMAGE_FILE_MACHINE_I386_ = 0x014C;
inline constexpr uint16_t IMAGE_FILE_MACHINE_AMD64_ = 0x8664;
inline constexpr uint16_t IMAGE_FILE_MACHINE_ARM64_ = 0xAA64;

// The EFI global variables' vendor namespace (BootOrder, Boot####, BootNext, SecureBoot).
// WMI's answers (HRESULTs, carried as a WinError).
inline constexpr WinError WBEM_E_NOT_FOUND_ = 0x80041002;
inline constexpr WinError WBEM_E_ACCESS_DENIED_ = 0x80041003;
inline constexpr WinError WBEM_E_INVALID_PARAMETER_ = 0x80041008;
inline constexpr WinError WBEM_E_INVALID_NAMESPACE_ = 0x8004100E;
inline constexpr WinError WBEM_E_INVALID_METHOD_PARAMETERS_ = 0x8004102F;
// BitLocker's own: the volume is locked; BitLocker is not on for the volume.
inline constexpr WinError FVE_E_LOCKED_VOLUME_ = 0x80310000;
inline constexpr WinError FVE_E_NOT_ACTIVATED_ = 0x80310008;
inline constexpr char16_t EFI_GLOBAL_VARIABLE_[] = u"{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}";

}  // namespace win

// STORAGE_DEVICE_NUMBER.
struct StorageDeviceNumber {
  uint32_t deviceType = 0;
  uint32_t deviceNumber = 0;
  uint32_t partitionNumber = 0;
};

// One DISK_EXTENT of VOLUME_DISK_EXTENTS.
struct DiskExtent {
  uint32_t diskNumber = 0;
  int64_t startingOffset = 0;
  int64_t extentLength = 0;
};

// FILE_FS_DEVICE_INFORMATION.
struct FsDeviceInformation {
  uint32_t deviceType = 0;
  uint32_t characteristics = 0;
};

// DISK_GEOMETRY.
struct DiskGeometry {
  int64_t cylinders = 0;
  uint32_t mediaType = 0;
  uint32_t tracksPerCylinder = 0;
  uint32_t sectorsPerTrack = 0;
  uint32_t bytesPerSector = 0;
};

// PARTITION_INFORMATION_EX, with the MBR and GPT halves of its union side by side.
struct PartitionInformationEx {
  uint32_t partitionStyle = 0;
  int64_t startingOffset = 0;
  int64_t partitionLength = 0;
  uint32_t partitionNumber = 0;
  bool rewritePartition = false;
  // MBR
  uint8_t mbrPartitionType = 0;
  bool mbrBootIndicator = false;
  bool mbrRecognizedPartition = false;
  uint32_t mbrHiddenSectors = 0;
  // GPT
  Guid gptPartitionType;
  Guid gptPartitionId;
  uint64_t gptAttributes = 0;
  std::u16string gptName;  // at most 36 units
};

// DRIVE_LAYOUT_INFORMATION_EX.
struct DriveLayoutInformationEx {
  uint32_t partitionStyle = 0;
  uint32_t partitionCount = 0;
  uint32_t mbrSignature = 0;  // MBR
  Guid gptDiskId;             // GPT
  int64_t gptStartingUsableOffset = 0;
  int64_t gptUsableLength = 0;
  uint32_t gptMaxPartitionCount = 0;
  std::vector<PartitionInformationEx> partitionEntry;  // partitionCount entries
};

// Byte sizes of the Windows structures, for the buffer-size rules of the IOCTLs.
inline constexpr uint32_t kDriveLayoutHeaderBytes = 48;
inline constexpr uint32_t kPartitionInformationExBytes = 144;
inline constexpr uint32_t kStorageDeviceDescriptorBytes = 40;

// Answer of GetVolumeInformationW.
struct VolumeInformation {
  std::u16string volumeName;
  std::u16string fileSystemName;
  uint32_t serialNumber = 0;
};

// The parts of KUSER_SHARED_DATA the program reads.
struct KernelSharedData {
  std::u16string ntSystemRoot;  // for example u"C:\\Windows"
  uint32_t ntMajorVersion = 0;
  uint32_t ntMinorVersion = 0;
  uint32_t ntBuildNumber = 0;
};

// A LUID as LookupPrivilegeValueW answers it.
struct Luid {
  uint32_t lowPart = 0;
  int32_t highPart = 0;
};

}  // namespace lwp
