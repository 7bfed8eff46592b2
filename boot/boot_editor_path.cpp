#include "boot/boot_editor_path.h"

#include "boot/bcd_store.h"
#include "boot/boot_editor.h"
#include "boot/efi_refresh.h"
#include "boot/path_table.h"
#include "boot/winpe_entry.h"
#include "disk/drive_letters.h"
#include "platform/platform.h"
#include "text/format.h"
#include "text/guid_text.h"

namespace lwp {

namespace {

// Commands whose run does not decide the outcome: making the loader the default is a nicety.
constexpr size_t kDefaultCommand = 14;

std::u16string Line(const char16_t* format, std::initializer_list<FormatArg> args) {
  char16_t buffer[kMaxPath];
  FormatToBuffer(buffer, format, args);
  return buffer;
}

}  // namespace

std::vector<std::u16string> BootEditorCommands(const std::u16string& s1, const std::u16string& s2,
                                               char16_t letter) {
  const char16_t* image = kWinPeImagePath;
  return {
      Line(u"bcdedit.exe /create %s /device /d \"%s\"", {s1, kWinPeDescription}),
      Line(u"bcdedit.exe /set %s Description \"%s\"", {s1, kWinPeDescription}),
      Line(u"bcdedit.exe /set %s ramdisksdidevice partition=%c:", {s1, letter}),
      Line(u"bcdedit.exe /set %s ramdisksdipath %s", {s1, kWinPeSdiPath}),
      Line(u"bcdedit.exe /create %s /application OSLOADER", {s2}),
      Line(u"bcdedit.exe /set %s device ramdisk=[%c:]%s,%s", {s2, letter, image, s1}),
      Line(u"bcdedit.exe /set %s osdevice ramdisk=[%c:]%s,%s", {s2, letter, image, s1}),
      Line(u"bcdedit.exe /set %s systemroot %s", {s2, kWinPeSystemRoot}),
      Line(u"bcdedit.exe /set %s Description \"%s\"", {s2, kWinPeDescription}),
      Line(u"bcdedit.exe /set %s detecthal yes", {s2}),
      Line(u"bcdedit.exe /set %s winpe yes", {s2}),
      Line(u"bcdedit.exe /displayorder %s /addlast", {s2}),
      Line(u"bcdedit.exe /set {bootmgr} displaybootmenu yes", {}),
      Line(u"bcdedit.exe /timeout 3", {}),
      Line(u"bcdedit.exe /default %s ", {s2}),
      Line(u"bcdedit.exe /bootsequence %s /addlast", {s2}),
  };
}

bool WriteWinPeEntryWithBootEditor(char16_t storeLetter, char16_t ramdiskLetter) {
  if (!IsStoreMounted())
    return false;
  if (!DriveLetterExists(storeLetter) || !DriveLetterExists(ramdiskLetter))
    return false;
  Guid g1 = NewObjectGuid();
  if (g1.IsZero())
    return false;
  Sys().Sleep(500);
  Guid g2 = NewObjectGuid();
  if (g2.IsZero())
    return false;

  std::vector<std::u16string> commands =
      BootEditorCommands(GuidText(g1), GuidText(g2), ramdiskLetter);
  bool result = false;
  for (size_t i = 0; i < commands.size(); ++i) {
    result = RunBootEditor(commands[i]);
    if (!result && i != kDefaultCommand)
      return false;
  }
  if (ShouldRefreshEfiBootManager(storeLetter))
    RefreshEfiBootManager(storeLetter);
  return result;
}

}  // namespace lwp
