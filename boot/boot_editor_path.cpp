#include "boot/boot_editor_path.h"

#include "boot/bcd_store.h"
#include "boot/boot_editor.h"
#include "boot/winpe_entry.h"
#include "platform/platform.h"
#include "system/drive_letters.h"
#include "system/path_table.h"
#include "text/format.h"
#include "text/guid_text.h"

namespace lwp {

namespace {

std::u16string Line(const char16_t* format, std::initializer_list<FormatArg> args) {
  char16_t buffer[kMaxPath];
  FormatToBuffer(buffer, format, args);
  return buffer;
}

}  // namespace

std::vector<std::u16string> BootEditorCommands(const std::u16string& optionsKey,
                                               const std::u16string& loaderKey, char16_t letter) {
  const char16_t* image = kWinPeImagePath;
  return {
      Line(u"bcdedit.exe /create %s /device /d \"%s\"", {optionsKey, kWinPeDescription}),
      Line(u"bcdedit.exe /set %s Description \"%s\"", {optionsKey, kWinPeDescription}),
      Line(u"bcdedit.exe /set %s ramdisksdidevice partition=%c:", {optionsKey, letter}),
      Line(u"bcdedit.exe /set %s ramdisksdipath %s", {optionsKey, kWinPeSdiPath}),
      Line(u"bcdedit.exe /create %s /application OSLOADER", {loaderKey}),
      Line(u"bcdedit.exe /set %s device ramdisk=[%c:]%s,%s",
           {loaderKey, letter, image, optionsKey}),
      Line(u"bcdedit.exe /set %s osdevice ramdisk=[%c:]%s,%s",
           {loaderKey, letter, image, optionsKey}),
      Line(u"bcdedit.exe /set %s systemroot %s", {loaderKey, kWinPeSystemRoot}),
      Line(u"bcdedit.exe /set %s Description \"%s\"", {loaderKey, kWinPeDescription}),
      Line(u"bcdedit.exe /set %s detecthal yes", {loaderKey}),
      Line(u"bcdedit.exe /set %s winpe yes", {loaderKey}),
      Line(u"bcdedit.exe /displayorder %s /addlast", {loaderKey}),
      Line(u"bcdedit.exe /set {bootmgr} displaybootmenu yes", {}),
      Line(u"bcdedit.exe /timeout 3", {}),
  };
}

StepResult WriteWinPeEntryWithBootEditor(const SystemEnvironment& env, char16_t storeLetter,
                                         char16_t ramdiskLetter, std::u16string& loaderKey) {
  if (!IsStoreMounted())
    return StepResult::WindowsError(Step::StoreMount, win::ERROR_FILE_NOT_FOUND_);
  if (!DriveLetterExists(storeLetter) || !DriveLetterExists(ramdiskLetter))
    return StepResult::WindowsError(Step::EntryDrives, win::ERROR_PATH_NOT_FOUND_);
  Guid optionsGuid = NewObjectGuid();
  if (optionsGuid.IsZero())
    return StepResult::Failed(Step::EntryObjectIds);
  Sys().Sleep(500);
  Guid loaderGuid = NewObjectGuid();
  if (loaderGuid.IsZero())
    return StepResult::Failed(Step::EntryObjectIds);

  loaderKey = GuidText(loaderGuid);
  // Each command builds on the ones before it: the first that the editor refuses (or that
  // cannot be started) ends the entry, which the caller then takes back.
  for (const std::u16string& command :
       BootEditorCommands(GuidText(optionsGuid), loaderKey, ramdiskLetter))
    if (StepResult ran = RunBootEditor(env, command); !ran)
      return ran;
  return {};
}

}  // namespace lwp
