// The Windows operations the program's logic needs, one method each, with typed results.
//
// Two implementations: platform/win32 (the real calls) and platform/sim (a simulated machine for
// the host build). Everything above this layer reaches Windows only through `Sys()`.
//
// Conventions: a failing call answers its Win32 error code (or an empty optional / false /
// nullptr together with `LastError()`), never throws. Paths and names are UTF-16.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

template <typename T>
struct Opened {
  std::unique_ptr<T> object;  // null on failure
  WinError error = 0;
  explicit operator bool() const { return object != nullptr; }
};

// A handle from CreateFileW: a file, a volume (\\.\C:, \\?\Volume{...}) or a disk
// (\\.\PhysicalDriveN). Closed by the destructor. Device control requests that do not apply to
// what the handle names fail, as they do on Windows.
class Handle {
 public:
  virtual ~Handle() = default;

  // ReadFile / WriteFile at the current position. ReadInto fills the caller's buffer of at least
  // `count` bytes and answers the bytes read (0 at the end), empty on failure; large reads reuse
  // one buffer through it.
  virtual std::optional<uint32_t> ReadInto(uint8_t* buffer, uint32_t count) = 0;
  // The same into a new buffer holding just the bytes read (empty at the end). Every
  // implementation reads in place, so this one form serves them all.
  std::optional<std::vector<uint8_t>> Read(uint32_t count) {
    std::vector<uint8_t> bytes(count);
    std::optional<uint32_t> got = ReadInto(bytes.data(), count);
    if (!got)
      return std::nullopt;
    bytes.resize(*got);
    return bytes;
  }
  virtual std::optional<uint32_t> Write(const uint8_t* data, uint32_t count) = 0;
  // ReOpenFile: a second handle to the very file this one has open, with its own position;
  // `access` and `share` as for CreateFile, checked against the handles already open. Fails with
  // ERROR_FILE_INVALID when what opened is another file (Wine reopens by name, and the name may
  // lead elsewhere by now).
  virtual Opened<Handle> Reopen(uint32_t access, uint32_t share) = 0;
  // SetFilePointerEx from the start (FILE_BEGIN) or from the end (FILE_END).
  virtual bool SeekFromStart(int64_t offset) = 0;
  virtual bool SeekToEnd() = 0;
  virtual std::optional<uint64_t> Size() = 0;  // GetFileSizeEx

  // IOCTL_STORAGE_GET_DEVICE_NUMBER
  virtual std::optional<StorageDeviceNumber> GetDeviceNumber() = 0;
  // IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS with room for `room` extents; fails with
  // ERROR_MORE_DATA when the volume has more.
  virtual std::optional<std::vector<DiskExtent>> GetVolumeDiskExtents(uint32_t room) = 0;
  // NtQueryVolumeInformationFile(FileFsDeviceInformation); empty when ntdll lacks the function or
  // the status is negative.
  virtual std::optional<FsDeviceInformation> QueryFsDeviceInformation() = 0;
  // IOCTL_STORAGE_QUERY_PROPERTY(StorageDeviceProperty, PropertyStandardQuery) into a buffer of
  // `bufferBytes`: the STORAGE_DEVICE_DESCRIPTOR bytes, cut at the buffer size as Windows does.
  virtual std::optional<std::vector<uint8_t>> QueryStorageDeviceDescriptor(
      uint32_t bufferBytes) = 0;
  virtual std::optional<uint64_t>
  GetDriveGeometryExDiskSize() = 0;                              // IOCTL_DISK_GET_DRIVE_GEOMETRY_EX
  virtual std::optional<uint64_t> GetLengthInfo() = 0;           // IOCTL_DISK_GET_LENGTH_INFO
  virtual std::optional<uint64_t> GetPartitionInfoLength() = 0;  // IOCTL_DISK_GET_PARTITION_INFO
  virtual std::optional<uint64_t> GetPartitionInfoExLength() = 0;  // ..._PARTITION_INFO_EX
  virtual std::optional<DiskGeometry> GetDriveGeometry() = 0;      // IOCTL_DISK_GET_DRIVE_GEOMETRY
  virtual bool UpdateProperties() = 0;                             // IOCTL_DISK_UPDATE_PROPERTIES
  // IOCTL_DISK_GET_DRIVE_LAYOUT_EX into a buffer of `bufferBytes`; fails with
  // ERROR_INSUFFICIENT_BUFFER when the layout does not fit.
  virtual std::optional<DriveLayoutInformationEx> GetDriveLayoutEx(uint32_t bufferBytes) = 0;

  // Of an open file or folder; a handle of another kind (a disk, a volume) answers nothing.
  // GetFileInformationByHandle's attributes: FILE_ATTRIBUTE_REPARSE_POINT_ tells a link opened
  // with FILE_FLAG_OPEN_REPARSE_POINT_ from the file it would lead to.
  virtual std::optional<uint32_t> Attributes() = 0;
  // GetFileInformationByHandle's nNumberOfLinks: how many names the open file has. A file with
  // more than one is reachable, and changeable, under a name elsewhere.
  virtual std::optional<uint32_t> LinkCount() = 0;
  // GetSecurityInfo(OWNER | DACL); the handle needs READ_CONTROL.
  virtual std::optional<FileSecurity> GetSecurity() = 0;
  // SetSecurityInfo(OWNER): needs WRITE_OWNER, which SeTakeOwnershipPrivilege grants on
  // anything; only an account of the caller's token may become the owner (any account with
  // SeRestorePrivilege).
  virtual bool SetOwner(const std::u16string& sid) = 0;
  // SetSecurityInfo(DACL, protected or not): `security`'s entries and flag, its owner unused.
  // Needs WRITE_DAC, which the owner always has.
  virtual bool SetAccessList(const FileSecurity& security) = 0;
  // SetFileInformationByHandle(FileDispositionInfo, DeleteFile TRUE): the very file this handle
  // has open goes when the handle closes, whatever its name leads to by then. Needs DELETE.
  virtual bool DeleteOnClose() = 0;
  // FlushFileBuffers: a file's data (and, on FAT, its directory entry) reaches the disk before
  // this answers; on a volume handle (\\.\X:, opened for writing) everything of that volume
  // does. Until then a power cut may lose it.
  virtual bool Flush() = 0;
};

// A registry key handle (HKEY) under HKEY_LOCAL_MACHINE. Closed by the destructor.
class RegKey {
 public:
  virtual ~RegKey() = default;

  struct ValueQuery {
    WinError error = 0;
    uint32_t type = 0;
    uint32_t size = 0;          // the value's byte size (also set with ERROR_MORE_DATA)
    std::vector<uint8_t> data;  // with a buffer: the bytes copied (at most bufferBytes)
  };
  // RegQueryValueExW. With `bufferBytes` empty only the type and size are asked for.
  virtual ValueQuery QueryValue(const std::u16string& name,
                                std::optional<uint32_t> bufferBytes) = 0;
  // RegSetValueExW.
  virtual WinError SetValue(const std::u16string& name, uint32_t type, const uint8_t* data,
                            uint32_t size) = 0;
  // RegDeleteValueW.
  virtual WinError DeleteValue(const std::u16string& name) = 0;
  // RegEnumKeyExW with a name buffer of `nameRoom` units (NUL included): ERROR_MORE_DATA when
  // the name does not fit, ERROR_NO_MORE_ITEMS past the last subkey.
  struct EnumResult {
    WinError error = 0;
    std::u16string name;
  };
  virtual EnumResult EnumKey(uint32_t index, uint32_t nameRoom) = 0;
  // NtDeleteKey on this handle (opened with DELETE): the key goes, with its values, when it has
  // no subkeys left; a key with subkeys is refused with ERROR_ACCESS_DENIED, as Windows does.
  virtual WinError DeleteKey() = 0;
  // RegFlushKey (the handle needs KEY_QUERY_VALUE): every change of the hive holding this key is
  // in the hive's file before this answers. Windows writes a loaded hive lazily otherwise (and
  // at shutdown), so until then a power cut may lose what was written to it.
  virtual WinError Flush() = 0;
};

// A named kernel object the process holds open (a mutex from CreateMutexW). Closed by the
// destructor; the system closes it when the process ends.
class NamedObject {
 public:
  virtual ~NamedObject() = default;
};

// A running child process.
class Process {
 public:
  virtual ~Process() = default;
  virtual bool WaitInfinite() = 0;  // WaitForSingleObject(INFINITE)
  // GetExitCodeProcess once the process has ended; none when the call failed (LastError).
  virtual std::optional<uint32_t> ExitCode() = 0;
};

// A process token opened by OpenProcessToken.
class Token {
 public:
  virtual ~Token() = default;
  // AdjustTokenPrivileges with one LUID_AND_ATTRIBUTES, DisableAllPrivileges FALSE, no previous
  // state asked for. Answers the call's own success.
  virtual bool AdjustPrivilege(const Luid& luid, uint32_t attributes) = 0;
};

// The fields of a SYSTEMTIME that a person reads in a log.
struct LocalTime {
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// A proxy setting as WinHTTP answers it: the proxy list ("host:port", or per scheme
// "http=host:port;https=host:port"; entries separated by ';' or blanks) and the names that go
// straight to the server ("<local>", "*.example.com"). An empty list is no proxy.
struct ProxySetting {
  std::u16string proxy;
  std::u16string bypass;
};

// The signed-in user's Internet settings (WinHttpGetIEProxyConfigForCurrentUser).
struct UserProxySettings {
  bool autoDetect = false;   // find the configuration script by WPAD
  std::u16string scriptUrl;  // the automatic configuration script; empty: none
  ProxySetting fixed;        // the proxy server set by hand
};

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

class Platform {
 public:
  virtual ~Platform() = default;

  // The last error of the most recent failing call on this thread, as GetLastError answers it.
  virtual WinError LastError() = 0;

  // --- files, volumes and devices ------------------------------------------------------------
  virtual Opened<Handle> CreateFile(const std::u16string& path, uint32_t access, uint32_t share,
                                    uint32_t disposition, uint32_t flagsAndAttributes) = 0;
  // CreateFileW with security attributes whose descriptor names only `owner` (an account of the
  // caller's token, as for Handle::SetOwner; ERROR_INVALID_OWNER otherwise): a file it makes
  // belongs to that account, whatever the token's default owner, and takes its access list from
  // its folder as any new file. An existing file is opened as CreateFile opens it, its security
  // unchanged. The simulated machine records and fails it as "CreateFile".
  virtual Opened<Handle> CreateFileOwned(const std::u16string& path, uint32_t access,
                                         uint32_t share, uint32_t disposition,
                                         uint32_t flagsAndAttributes,
                                         const std::u16string& owner) = 0;
  virtual bool PathFileExists(const std::u16string& path) = 0;
  virtual uint32_t GetFileAttributes(const std::u16string& path) = 0;  // INVALID_FILE_ATTRIBUTES_
  virtual bool SetFileAttributes(const std::u16string& path, uint32_t attributes) = 0;
  virtual bool CreateDirectory(const std::u16string& path) = 0;  // one level, default security
  // CreateDirectoryW with this owner and access list (one level); an empty owner is the token's
  // default owner.
  virtual bool CreateDirectoryWithSecurity(const std::u16string& path,
                                           const FileSecurity& security) = 0;
  virtual bool DeleteFile(const std::u16string& path) = 0;
  virtual bool CopyFile(const std::u16string& from, const std::u16string& to,
                        bool failIfExists) = 0;
  // MoveFileExW; with MOVEFILE_WRITE_THROUGH_ it answers once the move is on the disk.
  virtual bool MoveFileEx(const std::u16string& from, const std::u16string& to, uint32_t flags) = 0;
  // CreateHardLinkW: `newName` (missing) becomes one more name of the file `existing`, on the
  // same volume.
  virtual bool CreateHardLink(const std::u16string& newName, const std::u16string& existing) = 0;

  // FindFirstVolumeW / FindNextVolumeW / FindVolumeClose as one walk: the volume GUID paths
  // (\\?\Volume{...}\), or empty when the list cannot be started.
  virtual std::optional<std::vector<std::u16string>> ListVolumes() = 0;
  // GetDiskFreeSpaceExW: the total number of free bytes on the volume.
  virtual std::optional<uint64_t> GetDiskFreeSpaceEx(const std::u16string& root) = 0;
  virtual std::optional<VolumeInformation> GetVolumeInformation(const std::u16string& root) = 0;
  // GetVolumePathNamesForVolumeNameW with room for `room` units: the paths of the list.
  virtual std::optional<std::vector<std::u16string>> GetVolumePathNamesForVolumeName(
      const std::u16string& volumeName, uint32_t room) = 0;
  virtual uint32_t GetDriveType(const std::u16string& root) = 0;
  // GetLogicalDriveStringsW into a buffer of `room` units: the roots ("C:\"), or empty when the
  // call answers 0 or the list does not fit.
  virtual std::optional<std::vector<std::u16string>> GetLogicalDriveStrings(uint32_t room) = 0;
  virtual bool DefineDosDevice(uint32_t flags, const std::u16string& deviceName,
                               const std::u16string& targetPath) = 0;
  virtual std::u16string GetWindowsDirectory() = 0;

  // --- registry (all paths relative to HKEY_LOCAL_MACHINE) ------------------------------------
  virtual Opened<RegKey> RegOpenKeyEx(const std::u16string& path, uint32_t options,
                                      uint32_t samDesired) = 0;
  virtual Opened<RegKey> RegCreateKeyEx(const std::u16string& path, uint32_t options,
                                        uint32_t samDesired) = 0;
  virtual WinError RegLoadKey(const std::u16string& subKey, const std::u16string& file) = 0;
  virtual WinError RegUnLoadKey(const std::u16string& subKey) = 0;
  // RegSaveKeyW of the key opened with backup rights: a hive file holding the key's tree, as the
  // boot editor's export writes one, owned by Administrators whatever the token's default owner.
  // Needs SeBackupPrivilege; fails with ERROR_ALREADY_EXISTS when the file exists, so nothing is
  // ever overwritten.
  virtual WinError RegSaveKey(const std::u16string& subKey, const std::u16string& file) = 0;

  // --- processes --------------------------------------------------------------------------------
  // CreateProcessW with the application name, a writable copy of the command line, no
  // inheritance, flags 0, and a STARTUPINFOW asking for `showWindow` (STARTF_USESHOWWINDOW).
  virtual Opened<Process> CreateProcess(const std::u16string& applicationName,
                                        const std::u16string& commandLine, uint16_t showWindow) = 0;

  // --- system facts
  // -------------------------------------------------------------------------------
  virtual KernelSharedData ReadKernelSharedData() = 0;
  // GetFirmwareEnvironmentVariableW(name, namespace, nullptr, 0): 0 when the call succeeded,
  // otherwise its last error.
  virtual WinError GetFirmwareEnvironmentVariable(const std::u16string& name,
                                                  const std::u16string& guid) = 0;
  // GetFirmwareEnvironmentVariableW with a buffer: the bytes of the firmware variable `name` in
  // the vendor namespace `guid` ("{xxxxxxxx-...}"). None on failure (LastError:
  // ERROR_ENVVAR_NOT_FOUND for a variable that is not there, ERROR_INVALID_FUNCTION on BIOS,
  // ERROR_PRIVILEGE_NOT_HELD without SeSystemEnvironmentPrivilege enabled).
  virtual std::optional<std::vector<uint8_t>> ReadFirmwareVariable(const std::u16string& name,
                                                                   const std::u16string& guid) = 0;
  // SetFirmwareEnvironmentVariable(Ex)W: the variable becomes `bytes`, non-volatile with boot
  // service and runtime access (attributes 7); no bytes delete it. False on failure (LastError).
  virtual bool WriteFirmwareVariable(const std::u16string& name, const std::u16string& guid,
                                     const std::vector<uint8_t>& bytes) = 0;
  virtual Opened<Token> OpenProcessToken(uint32_t access) = 0;
  virtual std::optional<Luid> LookupPrivilegeValue(const std::u16string& name) = 0;
  // GetFileVersionInfoSizeW and GetFileVersionInfoW: the raw VS_VERSIONINFO block.
  virtual uint32_t GetFileVersionInfoSize(const std::u16string& path) = 0;
  virtual std::optional<std::vector<uint8_t>> GetFileVersionInfo(const std::u16string& path,
                                                                 uint32_t size) = 0;
  // VerQueryValueW(block, "\\"): the VS_FIXEDFILEINFO bytes of a version block, as Windows finds
  // them in it (no check of their signature).
  virtual std::optional<std::vector<uint8_t>> VerQueryRootValue(
      const std::vector<uint8_t>& block) = 0;
  virtual Guid CoCreateGuid() = 0;
  // GetLocalTime.
  virtual LocalTime GetLocalTime() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
  // InitiateSystemShutdownExW(nullptr, nullptr, timeout, forceAppsClosed, reboot, reason).
  virtual bool InitiateSystemShutdownEx(uint32_t timeout, bool forceAppsClosed, bool reboot,
                                        uint32_t reason) = 0;

  // IsWow64Process for this process: true when a 32-bit process runs on 64-bit Windows, where
  // the system redirects the running Windows' System32 folder to SysWOW64 and the real one is
  // reached through the alias Sysnative.
  virtual bool IsWow64Process() = 0;
  // The machine Windows itself runs on (IMAGE_FILE_MACHINE_*), as IsWow64Process2 answers it
  // where Windows has it (Windows 10 1709 and later). Without it, a WOW64 process runs on x64
  // Windows (AMD64) and any other on Windows of its own machine. A 32-bit x86 program answers
  // ARM64 on an ARM64 PC, where it runs emulated.
  virtual uint16_t NativeMachine() = 0;
  // Whether the processor can run 64-bit x86 code (long mode: CPUID 0x80000001, EDX bit 29), so
  // that a 64-bit x86 system could start on it; always so where 64-bit x86 Windows runs.
  virtual bool ProcessorHasLongMode() = 0;

  // --- BitLocker (WMI namespace root\CIMV2\Security\MicrosoftVolumeEncryption) ---------------
  // The drive is named as Win32_EncryptableVolume's DriveLetter ("C:"). Failures answer an
  // HRESULT as the WinError (also LastError): WBEM_E_INVALID_NAMESPACE_ where the system has no
  // BitLocker (Wine, editions without it), WBEM_E_NOT_FOUND_ when no encryptable volume has that
  // letter, WBEM_E_INVALID_PARAMETER_ for a drive not named as a letter and a colon (checked
  // first: the letter goes into a query), the method's own return value (FVE_E_...) when it
  // refused.
  virtual std::optional<VolumeProtection> QueryVolumeProtection(const std::u16string& drive) = 0;
  // DisableKeyProtectors(DisableCount = restarts): the key lies in the clear until `restarts`
  // Windows starts have passed, then protection resumes by itself. The count exists from
  // Windows 8 on; 0 suspends until EnableKeyProtectors.
  virtual WinError SuspendVolumeProtection(const std::u16string& drive, uint32_t restarts) = 0;
  // EnableKeyProtectors: protection back on (0 when it already was).
  virtual WinError ResumeVolumeProtection(const std::u16string& drive) = 0;

  // --- network settings ----------------------------------------------------------------------
  // WinHttpGetIEProxyConfigForCurrentUser; none when it fails (LastError).
  virtual std::optional<UserProxySettings> GetUserProxySettings() = 0;
  // WinHttpGetProxyForUrl in a session of its own: the proxy that automatic detection and/or the
  // configuration script at `scriptUrl` give for `url` (an empty list: straight to the server).
  // None when neither could be found or run (LastError: the WinHTTP error; a script server that
  // asked for a logon it did not get: ERROR_WINHTTP_LOGIN_FAILURE). With `autoLogon` the
  // signed-in user's logon answers such a server (fAutoLogonIfChallenged); it is refused
  // together with `autoDetect` (ERROR_INVALID_PARAMETER): whoever answers detection on the
  // network never gets the user's credentials.
  virtual std::optional<ProxySetting> GetProxyForUrl(const std::u16string& url, bool autoDetect,
                                                     const std::u16string& scriptUrl,
                                                     bool autoLogon) = 0;
  // WinHttpGetDefaultProxyConfiguration: the machine-wide setting ("netsh winhttp set proxy").
  virtual std::optional<ProxySetting> GetMachineProxy() = 0;
  // Whether the process runs as the local system account (its token's user is S-1-5-18).
  virtual bool RunsAsLocalSystem() = 0;

  // --- named objects -------------------------------------------------------------------------
  // CreateMutexW(nullptr, FALSE, name). When another process created the mutex first, the
  // object is answered all the same, with `error` ERROR_ALREADY_EXISTS.
  virtual Opened<NamedObject> CreateNamedMutex(const std::u16string& name) = 0;

  // --- ANSI code page -------------------------------------------------------------------------
  virtual uint32_t AnsiCodePage() = 0;
  // MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED) and WideCharToMultiByte(CP_ACP); empty on failure.
  virtual std::optional<std::u16string> MultiByteToWide(const std::string& ansi) = 0;
  virtual std::optional<std::string> WideToMultiByte(const std::u16string& wide) = 0;
};

// The platform of this process. Set once by the entry (or a test) before anything else runs.
Platform& Sys();
void SetPlatform(Platform* platform);

}  // namespace lwp
