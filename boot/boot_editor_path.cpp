/*
 * Makes the WinPE entry or the one-time boot sequence by running boot editor commands instead of
 * writing the store's keys. WriteWinPeEntryWithBootEditor checks the store and the drives, draws
 * two object GUIDs and runs the lines of BootEditorCommands in order through RunBootEditor.
 * SetBootSequenceWithBootEditor runs one command and judges it by what the mounted store then
 * holds. Both need a mounted store: the first refuses without one, and the second would find
 * nothing to read back.
 */
#include "boot/boot_editor_path.h"

#include "boot/bcd_store.h"
#include "boot/boot_editor.h"
#include "boot/winpe_entry.h"
#include "platform/platform.h"
#include "platform/system_services.h"
#include "system/drive_letters.h"
#include "system/path_table.h"
#include "system/registry.h"
#include "system/registry_tree.h"
#include "system/run_log.h"
#include "text/format.h"
#include "text/guid_text.h"
#include "text/wide.h"

namespace lwp {

namespace {

// The line is built in a fixed buffer of kMaxPath units, so a format and its arguments have to
// stay within that length together.
std::u16string Line(const char16_t* format, std::initializer_list<FormatArg> args) {
  char16_t buffer[kMaxPath];
  FormatToBuffer(buffer, format, args);
  return buffer;
}

// Whether the boot manager's one-time boot sequence, as the store holds it now, is exactly
// `loaderKey`: one list entry, the same GUID (the editor writes it in lower case).
bool BootSequenceIsExactly(const std::u16string& loaderKey) {
  bool readable = true;
  const ValueState sequence = HklmQueryValueState(
      ElementPath(kBootManagerObject, element::kBootSequence), u"Element", &readable);
  // A value that is missing, unreadable or of another type counts as a mismatch, so doubt about
  // the store is reported as a failure.
  if (!readable || !sequence.value || sequence.value->type != win::REG_MULTI_SZ_)
    return false;
  const RegValue list(sequence.value->data.data(),
                      static_cast<uint32_t>(sequence.value->data.size()));
  const std::vector<std::u16string> entries = list.Strings();
  // The size is tested first, which keeps front() away from an empty list. Two entries fail even
  // when the first is the right one.
  return entries.size() == 1 && EqualsIgnoreCase(entries.front(), loaderKey);
}

}  // namespace

std::vector<std::u16string> BootEditorCommands(const std::u16string& optionsKey,
                                               const std::u16string& loaderKey, char16_t letter) {
  const char16_t* image = kWinPeImagePath;
  // An object is created before it is set, and the options object before the loader whose devices
  // name it. The loader joins the display order only after its own settings, so a run that stops
  // earlier leaves no half-made line in the boot menu. For letter C the device reads ramdisk=[C:],
  // then the image path, a comma and the options GUID.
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
  // `storeLetter` is only checked for presence here. No command names a store file, so the editor
  // works on the system store.
  if (!DriveLetterExists(storeLetter) || !DriveLetterExists(ramdiskLetter))
    return StepResult::WindowsError(Step::EntryDrives, win::ERROR_PATH_NOT_FOUND_);
  Guid optionsGuid = NewObjectGuid();
  if (optionsGuid.IsZero())
    return StepResult::Failed(Step::EntryObjectIds);
  Sys().system().Sleep(500);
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

StepResult SetBootSequenceWithBootEditor(const SystemEnvironment& env,
                                         const std::u16string& loaderKey) {
  // Checked here as well as in SetBootSequence, because this function can be called directly:
  // other text ends here before the editor is started.
  if (!ParseGuidText(loaderKey.c_str()))
    return StepResult::WindowsError(Step::EntryBootSequence, win::ERROR_INVALID_PARAMETER_);
  // Without /addfirst or /addlast the editor sets the list to the entries named.
  if (StepResult ran = RunBootEditor(env, Line(u"bcdedit /bootsequence %s", {loaderKey})); !ran)
    return ran;
  const bool exact = BootSequenceIsExactly(loaderKey);
  LogStep(u"one-time boot sequence read back: " + loaderKey + u" alone", exact,
          u"the store holds another sequence, or none that could be read");
  return exact ? StepResult() : StepResult::Failed(Step::EntryBootSequence);
}

}  // namespace lwp
