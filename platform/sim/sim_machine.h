// SimMachine: a whole Windows machine simulated for the host build. It answers every platform
// call the way Windows answers it, from a description of disks, volumes, files, registry content
// and system facts, and records every call so that tests can check what the program asked.
//
// Files are real files in a temporary folder on the Linux disk (one folder per volume); hives
// loaded with RegLoadKey are real regf files read and written through hivex. The whole machine is
// thread-safe: one lock guards its state; reads and writes of open files run outside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/firmware.h"
#include "platform/network.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/sim/sim_files_area.h"
#include "platform/sim/sim_firmware_area.h"
#include "platform/sim/sim_network_area.h"
#include "platform/sim/sim_registry_area.h"
#include "platform/sim/sim_storage_area.h"
#include "platform/sim/sim_system_area.h"
#include "platform/sim/sim_types.h"
#include "platform/storage.h"
#include "platform/system_services.h"

namespace lwp {

struct SimRegNode;
struct SimRegValue {
  std::u16string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

// Registers a program for every simulated machine of this process, chosen by the file name of
// the application started ("bcdedit.exe"), compared ignoring case. A machine's own registrations
// (SimMachine::RegisterProgram) come first.
void RegisterSimProgramByName(const std::u16string& fileName, SimProgram program);

// The account the program runs as on every simulated machine: a signed-in user who is an
// administrator and whose process is elevated.
inline constexpr char16_t kSimProgramUserSid[] = u"S-1-5-21-1004336348-1177238915-682003330-1001";
// Another signed-in user of the machine, without administrator rights.
inline constexpr char16_t kSimOtherUserSid[] = u"S-1-5-21-1004336348-1177238915-682003330-1002";
// The owner and access list of a volume's root: those of a Windows system drive.
FileSecurity SimRootSecurity();

class SimMachine : public Platform {
 public:
  struct Options {
    bool keepRoot = false;  // leave the machine's folder on disk when the machine ends
  };
  SimMachine();
  explicit SimMachine(const Options& options);
  ~SimMachine() override;
  SimMachine(const SimMachine&) = delete;
  SimMachine& operator=(const SimMachine&) = delete;

  // The Linux folder that holds the files of the machine's volumes.
  const std::string& RootDir() const { return root_; }

  // --- system facts --------------------------------------------------------------------------
  void SetSystemRoot(const std::u16string& systemRoot);  // also the Windows directory
  void SetWindowsDirectory(const std::u16string& directory);
  void SetVersion(uint32_t major, uint32_t minor, uint32_t build);
  void SetFirmwareUefi(bool uefi);
  bool FirmwareIsUefi() const;
  // The machine Windows runs on (IMAGE_FILE_MACHINE_*); the program is always a 32-bit x86
  // process. Until this is called the machine is x86: 32-bit Windows. On any other machine the
  // process is WOW64: the Windows directory's System32 is redirected to SysWOW64 for it, and
  // Sysnative names the real System32 (file calls and process starts). The machine's own calls
  // below (PutFile, FileBytes...) see the files where they lie, unredirected.
  void SetNativeMachine(uint16_t machine);
  // Whether the processor has 64-bit mode (default true). Only an x86 machine can lack it.
  void SetLongMode(bool longMode);
  // The owner the program's token gives what it makes without naming an owner (CreateFile,
  // CreateDirectory, CreateDirectoryWithSecurity with none): Administrators by default, as
  // Windows does for an elevated administrator, or the program's own account
  // (kSimProgramUserSid) under the policy "Default owner for objects created by members of the
  // Administrators group" = "Object creator". Only those two can be a token's default owner.
  void SetDefaultOwner(const std::u16string& sid);
  // The error the firmware variable probe answers (0: success). Without it a BIOS machine answers
  // ERROR_INVALID_FUNCTION and a UEFI machine ERROR_NOACCESS (ERROR_PRIVILEGE_NOT_HELD while
  // SeSystemEnvironmentPrivilege is not enabled).
  void SetFirmwareProbeAnswer(WinError error);
  // The firmware's variables in the global namespace ({8BE4DF61-...}: BootOrder, Boot####...),
  // by name. A UEFI machine given none has the ones Windows setup leaves: Boot0000 "Windows Boot
  // Manager" naming \EFI\Microsoft\Boot\bootmgfw.efi on the first EFI system partition, and
  // BootOrder [0000]. A BIOS machine has none and answers ERROR_INVALID_FUNCTION.
  using FirmwareVariableMap = SimFirmware::VariableMap;
  void SetFirmwareVariables(FirmwareVariableMap variables);
  FirmwareVariableMap FirmwareVariables() const;
  // Firmware that takes a BootNext write and drops it: it never reads back.
  void SetFirmwareIgnoresBootNext(bool ignores);
  void SetAnsiCodePage(uint32_t codePage);
  // The proxy settings (sim_network_area.h).
  using ProxyModel = SimNetwork::ProxyModel;
  void SetProxyModel(const ProxyModel& model);
  // The privileges the process token holds (replacing the default set of an elevated
  // administrator), each disabled until the program enables it.
  void SetPrivilegesHeld(const std::vector<std::u16string>& names);
  void SetPrivilegeEnabled(const std::u16string& name, bool enabled);  // holds it as well
  bool PrivilegeEnabled(const std::u16string& name) const;
  // Makes every later call of that platform method fail with `error` ("OpenProcessToken",
  // "ListVolumes", "DefineDosDevice", "InitiateSystemShutdownEx", "RegLoadKey"...). 0 clears.
  void FailCall(const std::string& name, WinError error);
  // Makes one later call fail with `error`: the nth (from 1, counted from now) of the calls the
  // record names `name` ("CreateFile", "Handle.Read", "RegSetValueEx"...), or of all calls when
  // `name` is empty. A call that cannot fail on Windows (GetACP, Sleep...) is counted but
  // answers as usual. Replaces the failure set before; nth 0 clears it.
  void FailNthCall(const std::string& name, uint64_t nth, WinError error);
  // Whether the call chosen by FailNthCall has come, and failed.
  bool NthCallFailed() const;
  void SeedGuids(uint64_t seed);     // reproducible CoCreateGuid answers
  void QueueGuid(const Guid& guid);  // answered by the next CoCreateGuid, before any random one

  // --- storage -------------------------------------------------------------------------------
  void AddDisk(const SimDisk& disk);
  // Answers the volume's position; its folder under RootDir() is made at once.
  size_t AddVolume(const SimVolume& volume);
  void AddDriveLetter(const SimDriveLetter& letter);
  // Sets what GetDiskFreeSpaceEx answers for the volume at that position from now on (files
  // that grow or shrink then move it as usual).
  void SetFreeBytes(size_t volume, uint64_t bytes);
  std::vector<SimDisk> Disks() const;
  // BitLocker (sim_bitlocker.cpp). Whether WMI has BitLocker's namespace (default yes; Wine and
  // editions without BitLocker have none: every query answers WBEM_E_INVALID_NAMESPACE).
  void SetBitLockerNamespace(bool present);
  bool BitLockerNamespace() const;
  void SetBitLocker(size_t volume, const std::optional<SimBitLocker>& state);
  // A Windows start of the PC from `volume`: a suspension with a count left loses one, and at 0
  // protection is back on, as BitLocker counts the restarts it was suspended for.
  void WindowsStarted(size_t volume);
  std::vector<SimVolume> Volumes() const;
  // The drive letters defined with DefineDosDevice, with their targets.
  std::vector<std::pair<char16_t, std::u16string>> DosDevices() const;

  // --- files (no call record, no share or attribute checks) ------------------------------------
  bool PutFile(const std::u16string& path, std::string_view bytes);  // makes missing folders
  bool MakeFolders(const std::u16string& path);
  bool CopyHostFile(const std::u16string& path, const std::string& hostPath);
  // Places a Linux file in the machine without copying it (a symbolic link).
  bool LinkHostFile(const std::u16string& path, const std::string& hostPath);
  std::optional<std::string> FileBytes(const std::u16string& path) const;
  std::optional<std::string> HostPath(const std::u16string& path) const;  // of an existing entry
  bool PutAttributes(const std::u16string& path, uint32_t attributes);
  bool PutVersionInfo(const std::u16string& path, const SimVersionInfo& info);
  // The owner and explicit entries of an existing file or folder (a link itself, not where it
  // leads). Entries not protected still inherit from the parent folder.
  bool PutSecurity(const std::u16string& path, const FileSecurity& security);
  // The owner and whole access list, inherited entries included; nothing for a missing path.
  std::optional<FileSecurity> SecurityOf(const std::u16string& path) const;
  // Whether that user (with the groups of every signed-in user) may change the entry or what it
  // holds: write, add, delete, or rewrite the access list as its owner.
  bool UserMayWrite(const std::u16string& path, const std::u16string& sid = kSimOtherUserSid) const;
  // A link at `path` (missing) to the Windows path `target`: a junction when `folder`, else a
  // file's symbolic link. Opens and paths through it lead to the target.
  bool PutLink(const std::u16string& path, const std::u16string& target, bool folder);
  // One more name `path` (missing; its folders are made) of the existing file `existing` on the
  // same volume, as a user who may create files in that folder could make it (unrecorded).
  bool PutHardLink(const std::u16string& path, const std::u16string& existing);

  // Everything of a volume as it lies now (sim_save.cpp), parents before what they hold: for
  // writing the machine out as a description.
  struct FileState {
    std::u16string path;   // from the volume's root, "\\EFI\\Boot\\bootx64.efi"
    std::string hostPath;  // the machine's own copy
    bool folder = false;
    uint32_t attributes = 0;
    std::optional<SimVersionInfo> version;
    std::optional<FileSecurity> security;  // its own owner and entries, when it has them
    std::u16string linkTarget;
  };
  std::vector<FileState> VolumeFiles(size_t volume) const;

  // --- registry (no call record, no rights checks) ---------------------------------------------
  bool CreateRegKey(const std::u16string& path);
  bool PutRegValue(const std::u16string& path, const std::u16string& name, uint32_t type,
                   const std::vector<uint8_t>& data);  // makes missing keys
  bool PutRegString(const std::u16string& path, const std::u16string& name,
                    const std::u16string& text);  // REG_SZ with its NUL
  bool PutRegMultiString(const std::u16string& path, const std::u16string& name,
                         const std::vector<std::u16string>& strings);  // with the list end
  bool PutRegDword(const std::u16string& path, const std::u16string& name, uint32_t value);
  // Deletes the key with everything below it, as another program of the machine would; false
  // for a missing key or a hive's root.
  bool RemoveRegKey(const std::u16string& path);
  bool RegKeyExists(const std::u16string& path) const;
  std::optional<SimRegValue> RegValue(const std::u16string& path, const std::u16string& name) const;
  std::vector<SimRegValue> RegValues(const std::u16string& path) const;
  std::vector<std::u16string> RegSubKeys(const std::u16string& path) const;
  // Opens of this key then fail with ERROR_ACCESS_DENIED, whatever the rights or options.
  bool SetRegDenyOpen(const std::u16string& path, bool deny);
  // Loads a hive file as Windows does at boot (no privileges asked, no call recorded).
  WinError MountHive(const std::u16string& subKey, const std::u16string& file);
  // Writes a loaded hive back into its file, as Windows flushes it, keeping it loaded.
  WinError FlushHive(const std::u16string& subKey);
  std::vector<std::u16string> LoadedHives() const;

  // --- processes -----------------------------------------------------------------------------
  void RegisterProgram(const std::u16string& path, SimProgram program);

  // --- named objects (sim_mutex.cpp) ----------------------------------------------------------
  // Another process of the machine creates the named mutex and keeps it (a second copy of a
  // program that is still starting, for example). Names compare as Windows compares them,
  // ignoring case.
  void HoldNamedMutex(const std::u16string& name);

  // --- power (sim_power.cpp) -------------------------------------------------------------------
  // Ends the running program abruptly after call `n` of the record (counted from now, as
  // FailNthCall counts calls of any name): from the next call on the machine is off, and every
  // call fails with ERROR_NOT_READY and changes nothing, so what the program would still undo is
  // never undone. `onStop` runs once, as that next call starts (the runner ends the process
  // there). 0 clears.
  void StopAfterCall(uint64_t n, std::function<void()> onStop = {});
  bool Stopped() const;
  // The power goes and comes back: what no flush or write-through made durable is lost, as
  // docs/machine-format.md describes (a loaded hive included: its tree goes back to its file as
  // last written by the load, a RegFlushKey or FlushHive), and the machine answers calls again.
  void PowerCut();

  // --- record --------------------------------------------------------------------------------
  std::vector<SimCall> Calls() const;
  std::vector<SimCall> CallsNamed(const std::string& name) const;
  size_t CountCalls(const std::string& name) const;
  void ClearCalls();
  std::vector<SimProcessRun> Processes() const;
  std::vector<SimShutdownRequest> ShutdownRequests() const;
  std::vector<uint32_t> Sleeps() const;

  // --- Platform ------------------------------------------------------------------------------
  Files& files() override { return files_; }
  Registry& registry() override { return registry_; }
  Storage& storage() override { return storage_; }
  SystemServices& system() override { return system_; }
  Network& network() override { return network_; }
  Firmware& firmware() override { return firmware_; }

  // --- for the machine's own handle classes --------------------------------------------------
  struct Location;   // a resolved Windows path
  struct OpenEntry;  // an open file as the share-mode check sees it
  class FileHandle;
  class DiskHandle;
  class VolumeHandle;
  class SimToken;

 private:
  friend class SimFiles;
  friend class SimStorage;
  friend class SimSystem;

  // A drive letter's meaning: a volume, a raw partition (DefineDosDevice onto a partition with
  // no volume), or an extra letter that only has a drive type.
  struct LetterTarget {
    enum class Kind { None, Volume, RawPartition, Other } kind = Kind::None;
    char16_t letter = 0;  // as defined
    int volume = -1;
    uint32_t disk = 0, partition = 0;
    uint32_t driveType = 0;
    bool dosDevice = false;
  };
  struct DosDevice {
    char16_t letter = 0;
    std::u16string target;
    uint32_t disk = 0, partition = 0;
  };
  struct FileMeta {
    uint32_t attributes = 0x20;  // FILE_ATTRIBUTE_ARCHIVE, as a new file has
    std::optional<SimVersionInfo> version;
    std::optional<FileSecurity> security;  // none: all inherited, owned by Administrators
    std::u16string linkTarget;             // a link (reparse point) to this Windows path
  };

  // Paths (sim_paths.cpp).
  // Links are followed on the way; the last part too unless `followLast` is false. Resolve is the
  // program's view (WOW64 redirects it); ResolveStored the machine's own, as the files lie.
  Location Resolve(const std::u16string& path, bool followLast = true, int depth = 0) const;
  Location ResolveStored(const std::u16string& path, bool followLast = true) const;
  Location ResolveIn(const std::u16string& path, bool followLast, int depth, bool wow64View) const;
  std::u16string RedirectForWow64(const std::u16string& path) const;
  LetterTarget LetterOf(char16_t letter) const;
  std::vector<LetterTarget> AllLetters() const;
  int VolumeOfPartition(uint32_t disk, uint32_t partition) const;
  int VolumeByName(const std::u16string& guidPath) const;
  const SimPartition* FindPartition(uint32_t disk, uint32_t partition) const;
  const SimDisk* FindDisk(uint32_t number) const;
  std::string VolumeDir(int volume) const;
  int VolumeOfRoot(const std::u16string& root, WinError* error) const;
  void MakeMountFolders();

  // Files (sim_files.cpp).
  bool ShareAllows(const std::string& host, uint32_t access, uint32_t share, WinError* error) const;
  bool MakeFoldersLocked(const Location& where);
  Result<> MakeDirectory(const std::u16string& path, const FileSecurity* security);
  uint32_t AttributesOf(const std::string& host, bool directory) const;
  void ForgetMeta(const std::string& host);
  void MoveMeta(const std::string& from, const std::string& to);
  // `owner` empty: the token's default owner for a file it makes.
  Result<std::unique_ptr<Handle>> OpenFile(const Location& where, uint32_t access, uint32_t share,
                                           uint32_t disposition, uint32_t flagsAndAttributes,
                                           const std::u16string& owner);
  Result<std::unique_ptr<Handle>> OpenPath(const std::u16string& path, uint32_t access,
                                           uint32_t share, uint32_t disposition,
                                           uint32_t flagsAndAttributes,
                                           const std::u16string& owner);
  // Whether the program's token may make `sid` the owner of what it makes or changes.
  bool MayAssignOwner(const std::u16string& sid) const;
  // Gives a new entry the token's default owner when that is not Administrators (what an entry
  // without security of its own is owned by).
  void GiveDefaultOwner(const std::string& host, bool directory);
  void Close(OpenEntry* entry);
  OpenEntry* AddOpenEntry(const std::string& host, uint32_t access, uint32_t share);
  // Free space: a volume's figure shrinks as its files grow and grows as they go.
  bool TakeSpace(int volume, uint64_t bytes);
  void GiveSpace(int volume, uint64_t bytes);

  // Owners, access lists and links (sim_security.cpp).
  FileSecurity SecurityAt(const std::string& host, int volume) const;
  uint32_t FileRightsGranted(const FileSecurity& security, bool backupSemantics) const;
  bool AccessAllowed(const std::string& host, int volume, uint32_t desired,
                     bool backupSemantics) const;
  const std::u16string* LinkTargetOf(const std::string& host) const;
  FileMeta& MetaOf(const std::string& host, bool directory);

  // Hard links (sim_hard_links.cpp): the names of one file share its data (the host's own hard
  // link) and its metadata (one record for all its names).
  WinError MakeHardLinkLocked(const Location& name, const Location& existing);
  FileMeta* SharedMetaOf(const std::string& host) const;
  uint32_t LinkCountOf(const std::string& host) const;
  void ForgetHardLinkNames(const std::string& host);
  void MoveHardLinkNames(const std::string& from, const std::string& to);

  // Devices (sim_devices.cpp).
  Result<std::unique_ptr<Handle>> OpenDisk(const Location& where, const std::u16string& path,
                                           uint32_t access);
  Result<std::unique_ptr<Handle>> OpenVolume(const Location& where, const std::u16string& path,
                                             uint32_t access);

  // Network (sim_network_area.h): records its calls here.
  friend class SimNetwork;
  // Firmware (sim_firmware_area.h): reads the disks for its default boot option.
  friend class SimFirmware;
  // Registry (sim_registry_area.h): its calls record here, take the lock, and see a loaded
  // hive's file through the files' open entries.
  friend class SimRegistry;
  // Power-cut model (sim_power.cpp). Data is tracked by the host file's inode, so it follows a
  // file through renames; names are tracked only on volumes without a metadata journal (FAT).
  struct UnflushedData {
    int volume = -1;
    std::optional<std::string> bytes;  // at the last flush; none: never flushed since made
  };
  struct UnsavedName {
    enum class Kind { Created, Renamed, Deleted } kind = Kind::Created;
    int volume = -1;
    std::string path;                  // the name made, the rename's target, the name deleted
    std::string from;                  // a rename's source
    std::optional<std::string> bytes;  // what a delete or a replacing rename took away
    FileMeta meta;
  };
  static UnsavedName Unsaved(UnsavedName::Kind kind, int volume, const std::string& path);
  bool JournalsNames(int volume) const;
  std::optional<std::string> DurableBytes(const std::string& host) const;
  // Before an open file's data changes in place (`readable`: a path that reads it): keeps what a
  // power cut would go back to.
  void NoteDataChange(uint64_t inode, const std::string& readable, int volume);
  // After a file was made at `host` (new, or in place of one whose durable bytes were `before`).
  void NoteNewFile(const std::string& host, int volume, std::optional<std::string> before,
                   bool nameIsNew);
  // Before `from` is renamed over `to` (which may exist), on one volume.
  void NoteRename(const std::string& from, const std::string& to, int volume, bool writeThrough);
  // Before the file at `host` goes.
  void NoteDelete(const std::string& host, int volume);
  void NoteFileFlushed(uint64_t inode, const std::string& host);
  void NoteVolumeFlushed(int volume);
  void ForgetData(const std::string& host);
  WinError OffError() const;  // ERROR_NOT_READY once the machine is off

  // Record and errors (sim_machine.cpp).
  void Record(SimCall call);
  void Record(const char* name, std::initializer_list<std::string> args);
  WinError Failing(const std::string& name) const;  // 0 unless FailCall or FailNthCall set it
  // The error FailNthCall chose for the call this thread recorded last, answered once; for the
  // failure points of calls that FailCall does not name.
  WinError FailingThisCall() const;

  mutable std::recursive_mutex mu_;
  std::string root_;
  bool keepRoot_ = false;

  // System facts.
  std::u16string systemRoot_ = u"C:\\Windows";
  std::u16string windowsDirectory_ = u"C:\\Windows";
  uint16_t nativeMachine_ = win::IMAGE_FILE_MACHINE_I386_;
  bool longMode_ = true;
  std::u16string defaultOwner_ = kSidAdministrators;
  uint32_t major_ = 10, minor_ = 0, build_ = 19045;
  bool uefi_ = true;
  bool bitLockerNamespace_ = true;
  // The volume Win32_EncryptableVolume lists with that DriveLetter ("C:"), or -1; the error to
  // answer otherwise. Called with the lock held.
  int EncryptableVolume(const std::u16string& drive, WinError& error) const;
  uint32_t codePage_ = 936;
  std::map<std::u16string, bool> privileges_;  // upper-case name -> enabled
  std::map<std::string, WinError> failing_;
  struct NthFailure {
    std::string name;  // empty: any call
    uint64_t nth = 0, seen = 0;
    WinError error = 0;
    bool delivered = false;
  };
  mutable NthFailure nthFailure_;
  std::mt19937_64 guidRandom_;
  std::vector<Guid> queuedGuids_;

  // Storage.
  std::vector<SimDisk> disks_;
  std::vector<SimVolume> volumes_;
  std::vector<SimDriveLetter> extraLetters_;
  std::vector<DosDevice> dosDevices_;

  // Files.
  std::vector<std::unique_ptr<OpenEntry>> openFiles_;
  std::map<std::string, FileMeta> meta_;  // by host path
  // The names of files with more than one, each to its file's one record.
  std::map<std::string, std::shared_ptr<FileMeta>> sharedMeta_;

  SimNetwork network_{*this};
  SimFirmware firmware_{*this};
  // Registry: declared after the lock and the files it uses.
  SimRegistry registry_{*this};

  // Processes.
  std::vector<std::pair<std::u16string, SimProgram>> programs_;

  // Named mutexes: upper-case name -> handles open on it (from any process of the machine).
  class MutexHandle;
  std::map<std::u16string, int> namedMutexes_;

  // Power.
  std::map<uint64_t, UnflushedData> unflushed_;  // by host inode
  std::vector<UnsavedName> unsavedNames_;
  struct Stop {
    uint64_t after = 0, seen = 0;
    bool off = false;
    std::function<void()> onStop;
  } stop_;

  // Record.
  std::vector<SimCall> calls_;
  std::vector<SimProcessRun> processes_;
  std::vector<SimShutdownRequest> shutdowns_;
  std::vector<uint32_t> sleeps_;

  // The areas, last: they hold the machine, whose state above is made before them.
  SimFiles files_{*this};
  SimStorage storage_{*this};
  SimSystem system_{*this};
};

// Installs a machine as the process's platform for a scope, and puts back the one before.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform& platform);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

}  // namespace lwp
