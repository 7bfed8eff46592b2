/*
 * Builds each path by copying a constant template and overwriting its first unit with the drive
 * letter, so callers get strings of their own.
 */
#include "system/path_table.h"

namespace lwp {

namespace {

// Sizes the template table: a template too many does not compile, while one too few would leave a
// null pointer in the last place.
constexpr int kSlotCount = static_cast<int>(PathSlot::Count);

// The templates in slot order. The placeholder's case carries no meaning.
constexpr const char16_t* kTemplates[kSlotCount] = {
    u"X:\\Windows\\System32\\bcdedit.exe",
    u"X:\\EFI\\Microsoft\\Boot\\BCD",
    u"X:\\Boot\\BCD",
    u"X:\\windows\\system32\\winload.EFI",
    u"X:\\windows\\system32\\winload.exe",
    u"X:\\windows\\system32\\ntoskrnl.exe",
    u"X:\\windows\\system32\\ntdll.dll",
    u"X:\\windows\\system32\\config\\SYSTEM",
    u"X:\\Brackwell\\WINPE",
    u"X:\\WINPE\\localwinpe.xml",
    u"x:\\WINPE\\bootmgr.efi",
    u"x:\\WINPE\\bootmgfw.efi",
};

}  // namespace

std::u16string PathOnDrive(PathSlot slot, char16_t letter) {
  const int i = static_cast<int>(slot);
  if (i < 0 || i >= kSlotCount)
    return {};
  std::u16string path = kTemplates[i];
  path[0] = letter;
  return path;
}

PackagePaths PackagePaths::OnDrive(char16_t windowsDrive) {
  // The values follow the order of the struct's members, where the manifest comes before the
  // download folder, the reverse of their slots.
  return {PathOnDrive(PathSlot::LocalManifestPath, windowsDrive),
          PathOnDrive(PathSlot::DownloadFolderPath, windowsDrive),
          PathOnDrive(PathSlot::WinPeBootmgrPath, windowsDrive),
          PathOnDrive(PathSlot::WinPeBootmgfwPath, windowsDrive)};
}

}  // namespace lwp
