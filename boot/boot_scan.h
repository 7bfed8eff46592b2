// The start-up look at the boot configuration: outside WinPE, make sure a store is mounted and
// check the program's own entry; inside WinPE, check the entries of every candidate boot
// partition's store and find each disk's Windows partition.
#pragma once

#include <cstdint>
#include <string>

#include "system/system_environment.h"

namespace lwp {

class DiskInventory;

// The installation record kept inside a WinPE loader object: disk number and partition
// identifier of the partition that holds the WinPE files.
inline constexpr char16_t kInstallRecordKey[] = u"Brackwell";
inline constexpr char16_t kInstallRecordDiskNumber[] = u"WDNUMBER";
inline constexpr char16_t kInstallRecordPartition[] = u"WDGUID";
// The device options object the install that wrote the record makes for the loader: the record
// is written before either object, so an install cut short leaves both findable as ours.
inline constexpr char16_t kInstallRecordOptions[] = u"Options";
// What the install found of Secure Boot (system/security_facts.h), for whoever reads the store
// later: "SecureBoot" REG_DWORD 1 on, 0 off; "UEFICA2023Status" REG_SZ as Windows' servicing
// wrote it. Each is absent when it was unknown; no reader of the record depends on them.
inline constexpr char16_t kInstallRecordSecureBoot[] = u"SecureBoot";
inline constexpr char16_t kInstallRecordCaUpdate[] = u"UEFICA2023Status";

// Whether a run has made its start-up scan. The run keeps it beside its inventory: a later ask
// in the same run (the install's) does nothing, and a new run starts with a new mark.
struct BootScanMark {
  bool done = false;
};

// Runs once per mark (later calls with the same mark do nothing).
// Marks the Windows partitions in `inventory` when inside WinPE.
void StartupBootScan(const SystemEnvironment& env, DiskInventory& inventory, BootScanMark& mark);

// The drive letter of the partition the loader's installation record names, or 0. A record
// whose partition is gone loses its two values (the key stays).
char16_t CheckInstallRecord(const DiskInventory& inventory, const std::u16string& loaderGuid);

// The partition number a Windows loader object of the mounted store boots, or 0; `diskNumber`
// (when given) receives the number of the disk that partition lies on.
uint32_t FindWindowsLoaderPartition(const SystemEnvironment& env, const DiskInventory& inventory,
                                    const std::u16string& guidText, int32_t* diskNumber = nullptr);
// The partition number of the Windows that the disk's boot partition's store boots, or 0.
uint32_t FindWindowsPartitionOfDisk(const SystemEnvironment& env, const DiskInventory& inventory,
                                    int32_t diskNumber);
// Sets holdsWindows on one partition per disk: the one its store boots, or else the first
// holding a Windows installation.
void MarkWindowsPartitions(const SystemEnvironment& env, DiskInventory& inventory);

}  // namespace lwp
