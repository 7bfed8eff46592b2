// The program's fixed file paths, each a template whose first unit is a drive letter, and the
// package's paths on the running Windows' drive as plain values.
//
// Nothing here changes during a run: a path is always asked for on the drive it is used on, so
// a store mounted from one drive and a loader tested on another never share a buffer.
#pragma once

#include <cstddef>
#include <string>

namespace lwp {

inline constexpr size_t kMaxPath = 260;

enum class PathSlot : int {
  BootEditorPath,      // X:\Windows\System32\bcdedit.exe   (the running Windows' drive)
  EfiStorePath,        // X:\EFI\Microsoft\Boot\BCD         (per mount, UEFI)
  BiosStorePath,       // X:\Boot\BCD                       (per mount, BIOS)
  WinloadEfiPath,      // X:\windows\system32\winload.EFI   (per loader test, UEFI)
  WinloadExePath,      // X:\windows\system32\winload.exe   (per loader test, BIOS; probes)
  NtoskrnlPath,        // X:\windows\system32\ntoskrnl.exe  (installation probe)
  NtdllPath,           // X:\windows\system32\ntdll.dll     (installation probe)
  SystemHivePath,      // X:\windows\system32\config\SYSTEM (installation probe)
  DownloadFolderPath,  // X:\Brackwell\WINPE                (the running Windows' drive)
  LocalManifestPath,   // X:\WINPE\localwinpe.xml           (the running Windows' drive)
  WinPeBootmgrPath,    // x:\WINPE\bootmgr.efi              (the running Windows' drive)
  WinPeBootmgfwPath,   // x:\WINPE\bootmgfw.efi             (the running Windows' drive)
  Count
};

// The slot's path on drive `letter`, written as given (no case change, no test: callers check
// the letter with DriveLetterExists first). Empty for a slot out of range.
std::u16string PathOnDrive(PathSlot slot, char16_t letter);

// Where the package and what belongs to it live: all on the running Windows' drive, whatever
// disk the user installs for.
struct PackagePaths {
  std::u16string localManifest;   // X:\WINPE\localwinpe.xml
  std::u16string downloadFolder;  // X:\Brackwell\WINPE
  std::u16string bootmgr;         // X:\WINPE\bootmgr.efi
  std::u16string bootmgfw;        // X:\WINPE\bootmgfw.efi

  static PackagePaths OnDrive(char16_t windowsDrive);
};

}  // namespace lwp
