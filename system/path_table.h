// The program's fixed file paths, each a template whose first unit is a drive letter written in
// place before the path is used.
//
// Some slots are lettered once per run (the boot editor, the package files on the Windows drive)
// and then read with PathOf; all writes happen on the UI thread before any worker thread reads
// them. The others name a file on whichever drive is being looked at (a store to mount, a loader
// to test) and are only read with PathOnDrive, which leaves the table as it is.
#pragma once

#include <cstddef>
#include <string>

namespace lwp {

inline constexpr size_t kMaxPath = 260;

enum class PathSlot : int {
  BootEditorPath,      // X:\Windows\System32\bcdedit.exe   (once: WindowsDriveLetter)
  EfiStorePath,        // X:\EFI\Microsoft\Boot\BCD         (per mount, UEFI)
  BiosStorePath,       // X:\Boot\BCD                       (per mount, BIOS)
  WinloadEfiPath,      // X:\windows\system32\winload.EFI   (per loader test, UEFI)
  WinloadExePath,      // X:\windows\system32\winload.exe   (per loader test, BIOS; probes)
  NtoskrnlPath,        // X:\windows\system32\ntoskrnl.exe  (installation probe)
  NtdllPath,           // X:\windows\system32\ntdll.dll     (installation probe)
  SystemHivePath,      // X:\windows\system32\config\SYSTEM (installation probe)
  DownloadFolderPath,  // X:\Brackwell\WINPE                (once: WindowsDriveLetter)
  LocalManifestPath,   // X:\WINPE\localwinpe.xml           (once: WindowsDriveLetter)
  WinPeBootmgrPath,    // x:\WINPE\bootmgr.efi              (once: WindowsDriveLetter)
  WinPeBootmgfwPath,   // x:\WINPE\bootmgfw.efi             (once: WindowsDriveLetter)
  Count
};

// Writes `letter` into the first unit of the slot, as given (no case change, no test: callers
// check the letter with DriveLetterExists first).
void SetPathDrive(PathSlot slot, char16_t letter);

// The slot itself, NUL-terminated; valid for the whole run. Its letter is the last one written.
const char16_t* PathOf(PathSlot slot);

// A copy of the slot as it stands now.
std::u16string CopyPath(PathSlot slot);

// The slot's path on drive `letter`, the table untouched.
std::u16string PathOnDrive(PathSlot slot, char16_t letter);

// Puts every slot back to its template with the placeholder letter (a new run; used by tests
// that simulate several machines in one process).
void ResetPathTable();

}  // namespace lwp
