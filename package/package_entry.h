// One file of the WinPE package as the local manifest's IMAGE element describes it, and the
// rules that keep a manifest from naming any place but the package folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TiXmlElement;

namespace lwp {

inline constexpr size_t kEntryFieldUnits = 260;

struct PackageEntry {
  char url[kEntryFieldUnits] = {};        // DOWNLOAD, as bytes
  char16_t path[kEntryFieldUnits] = {};   // PATH, converted and moved onto the system drive
  char16_t title[kEntryFieldUnits] = {};  // TITLE, converted
  uint32_t crc = 0;                       // CRC
};

// True when `path` is "<drive>:\WINPE\<name>" (the folder name in any case) with a name that
// Windows takes as a plain file name: not empty, not "." or "..", no separator, no stream (":"),
// no wildcard or control character, no trailing dot or blank, no device name (CON, NUL, COM1...),
// and not one of the program's own names (IsProgramOwnFileName). The program writes and deletes
// files at such paths, so nothing else may get through.
bool IsPackageFilePath(const std::u16string& path, char16_t drive);

// Whether `name` is one the program keeps for its own files in the package folder, compared in
// ASCII without regard to case as Windows compares names: the store saved before an install
// (BCD.before), the kept EFI boot managers (original-*.efi) and a copy of one being written
// (*.lwpnew), a download's state (*.part, *.resume), the run log (localwinpe.log and its .old), the
// local statement (localwinpe.sig), or a name shaped like a generated short name ("~" and a digit),
// which may be the second name of any of those. A manifest naming one would have the download
// overwrite or delete that file.
bool IsProgramOwnFileName(std::u16string_view name);

// A manifest's PATH text as the place of a package file: converted from the ANSI code page, its
// first unit replaced by the system drive letter (the letter written in a manifest never
// matters). Nothing when the text does not convert, does not fit 259 units, or does not name a
// file directly inside \WINPE\ of the system drive; such an unsafe path is refused with its
// reason in the run log.
std::optional<std::u16string> ReadPackagePath(const char* text);

// The entry an IMAGE element describes; nothing when TITLE, CRC, DOWNLOAD or PATH is missing,
// when the CRC text has no hexadecimal digit (no value, not a file expected to be empty), when a
// text does not fit its field (an entry is never cut into another path or URL), or when PATH is
// not a package file path.
std::optional<PackageEntry> ReadPackageEntry(const TiXmlElement* image);

}  // namespace lwp
