#include "boot/efi_refresh.h"

#include <string>

#include "boot/pe_image.h"
#include "platform/platform.h"
#include "system/drive_letters.h"
#include "system/path_table.h"
#include "system/system_environment.h"
#include "text/format.h"

namespace lwp {

namespace {

// Beside each target while it is being replaced: the new copy, then the original kept until all
// three are in place, so a failure can put every original back.
constexpr char16_t kStagedSuffix[] = u".lwpnew";
constexpr char16_t kBackupSuffix[] = u".lwpold";

bool Exists(const std::u16string& path) {
  return Sys().PathFileExists(path);
}

bool IsMissing(WinError error) {
  return error == win::ERROR_FILE_NOT_FOUND_ || error == win::ERROR_PATH_NOT_FOUND_;
}

bool RemoveFile(const std::u16string& path) {
  if (!Exists(path))
    return true;
  Sys().SetFileAttributes(path, win::FILE_ATTRIBUTE_NORMAL_);
  return Sys().DeleteFile(path);
}

// Puts back whatever the replacement had changed and removes its side files. A backup whose
// original could not be put back stays, so the boot manager is never lost.
void Undo(EfiReplacement& r) {
  bool targetIntact = true;
  if (r.replaced) {
    Sys().SetFileAttributes(r.target, win::FILE_ATTRIBUTE_NORMAL_);
    targetIntact = r.hadOriginal
                       ? Sys().MoveFileEx(r.backup(), r.target, win::MOVEFILE_REPLACE_EXISTING_)
                       : RemoveFile(r.target);
  }
  if (targetIntact)
    RemoveFile(r.backup());
  RemoveFile(r.staged());
}

}  // namespace

std::u16string EfiReplacement::staged() const {
  return target + kStagedSuffix;
}

std::u16string EfiReplacement::backup() const {
  return target + kBackupSuffix;
}

bool ShouldRefreshEfiBootManager(char16_t bootLetter) {
  const SystemEnvironment& env = Environment();
  return env.firmwareIsUefi && DriveLetterExists(bootLetter) && env.windowsMajor() == 6 &&
         env.windowsMinor() == 1;
}

StepResult CheckAndHoldEfiSources(HeldPackageFiles& held) {
  const std::vector<std::u16string> sources = {CopyPath(PathSlot::WinPeBootmgfwPath),
                                               CopyPath(PathSlot::WinPeBootmgrPath)};
  if (StepResult checked = CheckAndHoldPackageFiles(sources, held); !checked)
    return checked;
  // The manifest's CRC says the file is the one listed, not that it can start this PC: a file of
  // another machine type, or no image at all, would leave the firmware nothing to boot.
  const uint16_t machine = FirmwareMachine();
  for (const std::u16string& source : sources) {
    Handle* file = held.Find(source);
    if (!file || PeMachineOf(*file) != machine)
      return StepResult::Failed(Step::EfiNotPeImage);
  }
  return {};
}

EfiRefresh::~EfiRefresh() {
  for (EfiReplacement& r : files_) Undo(r);
}

void EfiRefresh::Keep() {
  for (EfiReplacement& r : files_) RemoveFile(r.backup());
  files_.clear();
}

StepResult EfiRefresh::Apply(char16_t bootLetter) {
  if (!DriveLetterExists(bootLetter))
    return StepResult::WindowsError(Step::EfiDrive, win::ERROR_PATH_NOT_FOUND_);
  // Held until the copies are made: the copy opens each source for reading with read sharing,
  // which these handles allow, while no one can write, rename or delete them meanwhile.
  HeldPackageFiles held;
  if (StepResult checked = CheckAndHoldEfiSources(held); !checked)
    return checked;
  const char16_t* bootmgfw = PathOf(PathSlot::WinPeBootmgfwPath);
  const char16_t* bootmgr = PathOf(PathSlot::WinPeBootmgrPath);

  files_ = {
      {.target = Format(u"%c:\\EFI\\Boot\\Bootx64.EFI", {bootLetter}), .source = bootmgfw},
      {.target = Format(u"%c:\\EFI\\MicroSoft\\Boot\\Bootmgfw.efi", {bootLetter}),
       .source = bootmgfw},
      {.target = Format(u"%c:\\EFI\\MicroSoft\\Boot\\Bootmgr.efi", {bootLetter}),
       .source = bootmgr},
  };
  // The error is taken before the undo, whose own calls would overwrite it.
  auto fail = [this](Step step) {
    StepResult failed = StepResult::From(step, WinStatus::Failure(Sys().LastError()));
    for (EfiReplacement& r : files_) Undo(r);
    files_.clear();
    return failed;
  };

  // Stage every copy first: a missing folder or a full partition stops here, nothing touched.
  for (EfiReplacement& r : files_) {
    if (!RemoveFile(r.staged()) || !Sys().CopyFile(r.source, r.staged(), false))
      return fail(Step::EfiStage);
  }
  // Keep each original beside it, then swap the staged copy in (read-only, hidden or system
  // targets lose those attributes first, as a plain overwrite would need). Whether there is an
  // original is what its copy answers: a look that failed must not pass for "missing", since
  // the undo deletes a target that was missing before.
  for (EfiReplacement& r : files_) {
    if (!RemoveFile(r.backup()))
      return fail(Step::EfiBackup);
    if (Sys().CopyFile(r.target, r.backup(), false)) {
      r.hadOriginal = true;
      Sys().SetFileAttributes(r.target, win::FILE_ATTRIBUTE_NORMAL_);
    } else if (!IsMissing(Sys().LastError())) {
      return fail(Step::EfiBackup);
    }
    // An original is put back whatever the move did (its attributes with it); a new target is
    // removed only once the move has put it there.
    r.replaced = r.hadOriginal;
    if (!Sys().MoveFileEx(r.staged(), r.target, win::MOVEFILE_REPLACE_EXISTING_))
      return fail(Step::EfiSwap);
    r.replaced = true;
  }
  return {};
}

StepResult RefreshEfiBootManager(char16_t bootLetter) {
  EfiRefresh refresh;
  StepResult applied = refresh.Apply(bootLetter);
  if (applied)
    refresh.Keep();
  return applied;
}

}  // namespace lwp
