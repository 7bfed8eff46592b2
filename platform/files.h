// The files area of the platform: files and folders by path, their owners and access lists,
// their version resources, and the handle CreateFileW answers (also for volumes and disks).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/win_types.h"

namespace lwp {

// Well-known accounts, as security identifiers in their text form.
inline constexpr char16_t kSidSystem[] = u"S-1-5-18";
inline constexpr char16_t kSidAdministrators[] = u"S-1-5-32-544";
inline constexpr char16_t kSidUsers[] = u"S-1-5-32-545";
inline constexpr char16_t kSidAuthenticatedUsers[] = u"S-1-5-11";
inline constexpr char16_t kSidEveryone[] = u"S-1-1-0";
inline constexpr char16_t kSidCreatorOwner[] = u"S-1-3-0";

// One entry of a discretionary access list: who is allowed or denied which rights, and how the
// entry passes to what a folder holds.
struct AccessEntry {
  std::u16string sid;
  bool allow = true;  // ACCESS_ALLOWED_ACE, else ACCESS_DENIED_ACE
  uint32_t mask = 0;
  uint8_t flags =
      0;  // OBJECT_INHERIT_ACE_, CONTAINER_INHERIT_ACE_, INHERIT_ONLY_ACE_, INHERITED_ACE_
  bool operator==(const AccessEntry&) const = default;
};

// A file's or folder's owner and access list, as GetSecurityInfo answers them and
// SetSecurityInfo / CreateDirectoryW's security attributes take them.
struct FileSecurity {
  std::u16string owner;
  bool protectedList = false;  // SE_DACL_PROTECTED: nothing inherited from the parent folder
  std::vector<AccessEntry> entries;
  // No access list at all (a NULL DACL, or none present): nothing stands in anyone's way, so
  // everyone may do everything, the opposite of an empty list. `entries` is then empty.
  bool nullList = false;
  bool operator==(const FileSecurity&) const = default;
};

// A handle from CreateFileW: a file, a volume (\\.\C:, \\?\Volume{...}) or a disk
// (\\.\PhysicalDriveN). Closed by the destructor. Device control requests that do not apply to
// what the handle names fail, as they do on Windows.
class Handle {
 public:
  virtual ~Handle() = default;

  // ReadFile / WriteFile at the current position. ReadInto fills the caller's buffer of at least
  // `count` bytes and answers the bytes read (0 at the end); large reads reuse one buffer through
  // it.
  virtual Result<uint32_t> ReadInto(uint8_t* buffer, uint32_t count) = 0;
  // The same into a new buffer holding just the bytes read (empty at the end). Every
  // implementation reads in place, so this one form serves them all.
  Result<std::vector<uint8_t>> Read(uint32_t count) {
    std::vector<uint8_t> bytes(count);
    Result<uint32_t> got = ReadInto(bytes.data(), count);
    if (!got)
      return Fail(got.error());
    bytes.resize(*got);
    return bytes;
  }
  virtual Result<uint32_t> Write(const uint8_t* data, uint32_t count) = 0;
  // ReOpenFile: a second handle to the very file this one has open, with its own position;
  // `access` and `share` as for CreateFile, checked against the handles already open. Fails with
  // ERROR_FILE_INVALID when what opened is another file (Wine reopens by name, and the name may
  // lead elsewhere by now).
  virtual Result<std::unique_ptr<Handle>> Reopen(uint32_t access, uint32_t share) = 0;
  // SetFilePointerEx from the start (FILE_BEGIN) or from the end (FILE_END).
  virtual Result<> SeekFromStart(int64_t offset) = 0;
  virtual Result<> SeekToEnd() = 0;
  virtual Result<uint64_t> Size() = 0;  // GetFileSizeEx

  // IOCTL_STORAGE_GET_DEVICE_NUMBER
  virtual Result<StorageDeviceNumber> GetDeviceNumber() = 0;
  // IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS with room for `room` extents; fails with
  // ERROR_MORE_DATA when the volume has more.
  virtual Result<std::vector<DiskExtent>> GetVolumeDiskExtents(uint32_t room) = 0;
  // NtQueryVolumeInformationFile(FileFsDeviceInformation); fails when ntdll lacks the function or
  // the status is negative.
  virtual Result<FsDeviceInformation> QueryFsDeviceInformation() = 0;
  // IOCTL_STORAGE_QUERY_PROPERTY(StorageDeviceProperty, PropertyStandardQuery) into a buffer of
  // `bufferBytes`: the STORAGE_DEVICE_DESCRIPTOR bytes, cut at the buffer size as Windows does.
  virtual Result<std::vector<uint8_t>> QueryStorageDeviceDescriptor(uint32_t bufferBytes) = 0;
  virtual Result<uint64_t> GetDriveGeometryExDiskSize() = 0;  // IOCTL_DISK_GET_DRIVE_GEOMETRY_EX
  virtual Result<uint64_t> GetLengthInfo() = 0;               // IOCTL_DISK_GET_LENGTH_INFO
  virtual Result<uint64_t> GetPartitionInfoLength() = 0;      // IOCTL_DISK_GET_PARTITION_INFO
  virtual Result<uint64_t> GetPartitionInfoExLength() = 0;    // ..._PARTITION_INFO_EX
  virtual Result<DiskGeometry> GetDriveGeometry() = 0;        // IOCTL_DISK_GET_DRIVE_GEOMETRY
  virtual Result<> UpdateProperties() = 0;                    // IOCTL_DISK_UPDATE_PROPERTIES
  // IOCTL_DISK_GET_DRIVE_LAYOUT_EX into a buffer of `bufferBytes`; fails with
  // ERROR_INSUFFICIENT_BUFFER when the layout does not fit.
  virtual Result<DriveLayoutInformationEx> GetDriveLayoutEx(uint32_t bufferBytes) = 0;

  // Of an open file or folder; a handle of another kind (a disk, a volume) fails.
  // GetFileInformationByHandle's attributes: FILE_ATTRIBUTE_REPARSE_POINT_ tells a link opened
  // with FILE_FLAG_OPEN_REPARSE_POINT_ from the file it would lead to.
  virtual Result<uint32_t> Attributes() = 0;
  // GetFileInformationByHandle's nNumberOfLinks: how many names the open file has. A file with
  // more than one is reachable, and changeable, under a name elsewhere.
  virtual Result<uint32_t> LinkCount() = 0;
  // GetSecurityInfo(OWNER | DACL); the handle needs READ_CONTROL.
  virtual Result<FileSecurity> GetSecurity() = 0;
  // SetSecurityInfo(OWNER): needs WRITE_OWNER, which SeTakeOwnershipPrivilege grants on
  // anything; only an account of the caller's token may become the owner (any account with
  // SeRestorePrivilege).
  virtual Result<> SetOwner(const std::u16string& sid) = 0;
  // SetSecurityInfo(DACL, protected or not): `security`'s entries and flag, its owner unused.
  // Needs WRITE_DAC, which the owner always has.
  virtual Result<> SetAccessList(const FileSecurity& security) = 0;
  // SetFileInformationByHandle(FileDispositionInfo, DeleteFile TRUE): the very file this handle
  // has open goes when the handle closes, whatever its name leads to by then. Needs DELETE.
  virtual Result<> DeleteOnClose() = 0;
  // FlushFileBuffers: a file's data (and, on FAT, its directory entry) reaches the disk before
  // this answers; on a volume handle (\\.\X:, opened for writing) everything of that volume
  // does. Until then a power cut may lose it.
  virtual Result<> Flush() = 0;
};

// Files and folders by path (CreateFileW and its kin), reached through `Sys().files()`.
class Files {
 public:
  virtual ~Files() = default;

  virtual Result<std::unique_ptr<Handle>> CreateFile(const std::u16string& path, uint32_t access,
                                                     uint32_t share, uint32_t disposition,
                                                     uint32_t flagsAndAttributes) = 0;
  // CreateFileW with security attributes whose descriptor names only `owner` (an account of the
  // caller's token, as for Handle::SetOwner; ERROR_INVALID_OWNER otherwise): a file it makes
  // belongs to that account, whatever the token's default owner, and takes its access list from
  // its folder as any new file. An existing file is opened as CreateFile opens it, its security
  // unchanged. The simulated machine records and fails it as "CreateFile".
  virtual Result<std::unique_ptr<Handle>> CreateFileOwned(const std::u16string& path,
                                                          uint32_t access, uint32_t share,
                                                          uint32_t disposition,
                                                          uint32_t flagsAndAttributes,
                                                          const std::u16string& owner) = 0;
  // PathFileExistsW: a plain fact, since Windows answers only whether the name is there.
  virtual bool PathFileExists(const std::u16string& path) = 0;
  virtual Result<uint32_t> GetFileAttributes(const std::u16string& path) = 0;
  virtual Result<> SetFileAttributes(const std::u16string& path, uint32_t attributes) = 0;
  virtual Result<> CreateDirectory(const std::u16string& path) = 0;  // one level, default security
  // CreateDirectoryW with this owner and access list (one level); an empty owner is the token's
  // default owner.
  virtual Result<> CreateDirectoryWithSecurity(const std::u16string& path,
                                               const FileSecurity& security) = 0;
  virtual Result<> DeleteFile(const std::u16string& path) = 0;
  virtual Result<> CopyFile(const std::u16string& from, const std::u16string& to,
                            bool failIfExists) = 0;
  // MoveFileExW; with MOVEFILE_WRITE_THROUGH_ it answers once the move is on the disk.
  virtual Result<> MoveFileEx(const std::u16string& from, const std::u16string& to,
                              uint32_t flags) = 0;
  // CreateHardLinkW: `newName` (missing) becomes one more name of the file `existing`, on the
  // same volume.
  virtual Result<> CreateHardLink(const std::u16string& newName,
                                  const std::u16string& existing) = 0;

  // GetFileVersionInfoSizeW and GetFileVersionInfoW: the raw VS_VERSIONINFO block. A size of 0
  // is Windows' failure and answers its code, never a size.
  virtual Result<uint32_t> GetFileVersionInfoSize(const std::u16string& path) = 0;
  virtual Result<std::vector<uint8_t>> GetFileVersionInfo(const std::u16string& path,
                                                          uint32_t size) = 0;
  // VerQueryValueW(block, "\\"): the VS_FIXEDFILEINFO bytes of a version block, as Windows finds
  // them in it (no check of their signature).
  virtual Result<std::vector<uint8_t>> VerQueryRootValue(const std::vector<uint8_t>& block) = 0;
};

}  // namespace lwp
