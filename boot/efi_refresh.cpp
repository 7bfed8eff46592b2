#include "boot/efi_refresh.h"

#include <string>

#include "boot/efi_files.h"
#include "boot/pe_image.h"
#include "platform/platform.h"
#include "system/drive_letters.h"
#include "system/package_folder.h"
#include "system/run_log.h"
#include "system/system_environment.h"
#include "text/format.h"

namespace lwp {

namespace {

struct EfiTarget {
  const char16_t* path;                  // on the boot partition
  std::u16string PackagePaths::*source;  // the package file it gets
  const char16_t* backupName;
  bool fallback;  // the path the firmware tries when its own boot entries fail
};

// The primary boot manager first: while the fallback still holds the original, a firmware that
// cannot start the new primary still finds a whole boot manager.
constexpr EfiTarget kTargets[] = {
    {u"\\EFI\\MicroSoft\\Boot\\Bootmgfw.efi", &PackagePaths::bootmgfw, u"original-Bootmgfw.efi",
     false},
    {u"\\EFI\\MicroSoft\\Boot\\Bootmgr.efi", &PackagePaths::bootmgr, u"original-Bootmgr.efi",
     false},
    {u"\\EFI\\Boot\\Bootx64.EFI", &PackagePaths::bootmgfw, u"original-Bootx64.EFI", true},
};

// A new copy beside its target (on the same volume, so that a rename puts it in place), and a
// backup being written beside its final name.
constexpr char16_t kSideSuffix[] = u".lwpnew";

constexpr uint32_t kKeptAttributes = win::FILE_ATTRIBUTE_READONLY_ | win::FILE_ATTRIBUTE_HIDDEN_ |
                                     win::FILE_ATTRIBUTE_SYSTEM_ | 0x20 /* ARCHIVE */;

std::u16string TargetPath(char16_t letter, const EfiTarget& t) {
  return Format(u"%c:%s", {letter, t.path});
}

// The originals are kept in the package folder, beside the files that replaced them.
std::u16string BackupPath(const PackagePaths& packages, const EfiTarget& t) {
  return FolderOfPackageFile(packages.bootmgfw) + u"\\" + t.backupName;
}

std::u16string Staged(const std::u16string& target) {
  return target + kSideSuffix;
}

bool Exists(const std::u16string& path) {
  return Sys().PathFileExists(path);
}

StepResult LastFailure(Step step) {
  return StepResult::From(step, WinStatus::Failure(Sys().LastError()));
}

bool RemoveFile(const std::u16string& path) {
  if (!Exists(path))
    return true;
  Sys().SetFileAttributes(path, win::FILE_ATTRIBUTE_NORMAL_);
  return Sys().DeleteFile(path);
}

// The kept original, read through the package folder's checks; none when there is none.
std::optional<std::string> ReadBackup(const std::u16string& path) {
  if (!Exists(path))
    return std::nullopt;
  Opened<Handle> file =
      OpenPackageFile(path, win::GENERIC_READ_, win::FILE_SHARE_READ_, win::OPEN_EXISTING_);
  return file ? ReadWhole(*file.object) : std::nullopt;
}

// The kept original carries the target's read-only, hidden and system attributes, for the remove
// to give back with its bytes.
uint32_t KeptAttributesOf(const std::u16string& path) {
  const uint32_t attributes = Sys().GetFileAttributes(path);
  return attributes == win::INVALID_FILE_ATTRIBUTES_ ? 0 : attributes & kKeptAttributes;
}

void SetKeptAttributes(const std::u16string& path, uint32_t attributes) {
  Sys().SetFileAttributes(path, attributes ? attributes : win::FILE_ATTRIBUTE_NORMAL_);
}

bool DeleteBackup(const std::u16string& path) {
  Sys().SetFileAttributes(path, win::FILE_ATTRIBUTE_NORMAL_);
  return DeletePackageFile(path);
}

// Keeps `bytes` as the original of a target. An earlier backup is replaced only by a rename
// once the new one is whole on the disk: at no instant is there no whole copy.
StepResult KeepOriginal(const std::u16string& path, const std::string& bytes, uint32_t attributes,
                        bool* made) {
  std::optional<std::string> existing = ReadBackup(path);
  *made = false;
  if (existing == bytes) {
    SetKeptAttributes(path, attributes);
    return {};
  }
  const std::u16string side = path + kSideSuffix;
  if (!DeletePackageFile(side))
    return LastFailure(Step::EfiBackup);
  {
    Opened<Handle> file =
        OpenPackageFile(side, win::GENERIC_READ_ | win::GENERIC_WRITE_, 0, win::CREATE_NEW_);
    if (!file)
      return StepResult::WindowsError(Step::EfiBackup, file.error);
    if (StepResult written = WriteFlushedAndVerify(*file.object, bytes, Step::EfiBackup);
        !written) {
      file.object.reset();
      DeletePackageFile(side);
      return written;
    }
  }
  if (existing)
    Sys().SetFileAttributes(path, win::FILE_ATTRIBUTE_NORMAL_);  // a read-only one stays put
  if (!Sys().MoveFileEx(side, path,
                        win::MOVEFILE_REPLACE_EXISTING_ | win::MOVEFILE_WRITE_THROUGH_)) {
    StepResult failed = LastFailure(Step::EfiBackup);
    DeletePackageFile(side);
    return failed;
  }
  SetKeptAttributes(path, attributes);
  *made = !existing;
  return {};
}

// Writes the new content of a target beside it, flushed and read back.
StepResult Stage(const std::u16string& target, const std::string& bytes) {
  const std::u16string staged = Staged(target);
  if (!RemoveFile(staged))
    return LastFailure(Step::EfiStage);
  Opened<Handle> file = Sys().CreateFile(staged, win::GENERIC_READ_ | win::GENERIC_WRITE_, 0,
                                         win::CREATE_NEW_, win::FILE_ATTRIBUTE_NORMAL_);
  if (!file)
    return StepResult::WindowsError(Step::EfiStage, file.error);
  return WriteFlushedAndVerify(*file.object, bytes, Step::EfiStage);
}

// Renames the staged copy over its target, on the disk before this answers. A read-only, hidden
// or system target loses those attributes first, as a replace needs, and gets them back when the
// rename fails.
StepResult Swap(const std::u16string& target, Step step) {
  const uint32_t before = Sys().GetFileAttributes(target);
  if (before != win::INVALID_FILE_ATTRIBUTES_)
    Sys().SetFileAttributes(target, win::FILE_ATTRIBUTE_NORMAL_);
  if (Sys().MoveFileEx(Staged(target), target,
                       win::MOVEFILE_REPLACE_EXISTING_ | win::MOVEFILE_WRITE_THROUGH_))
    return {};
  StepResult failed = LastFailure(step);
  if (before != win::INVALID_FILE_ATTRIBUTES_ && (before & kKeptAttributes))
    Sys().SetFileAttributes(target, before & kKeptAttributes);
  return failed;
}

StepResult Replace(const std::u16string& target, const std::string& bytes, Step step) {
  StepResult done = Stage(target, bytes);
  if (done)
    done = Swap(target, step);
  if (!done)
    RemoveFile(Staged(target));
  return done;
}

const std::string* PackageBytesFor(
    const PackagePaths& packages, const EfiTarget& t,
    const std::vector<std::pair<std::u16string, std::string>>& package) {
  const std::u16string& source = packages.*t.source;
  for (const auto& [path, bytes] : package)
    if (path == source)
      return &bytes;
  return nullptr;
}

}  // namespace

bool ShouldRefreshEfiBootManager(const SystemEnvironment& env, char16_t bootLetter) {
  return env.firmwareIsUefi && DriveLetterExists(bootLetter) && env.windowsMajor() == 6 &&
         env.windowsMinor() == 1;
}

StepResult CheckAndHoldEfiSources(const PackagePaths& packages, HeldPackageFiles& held) {
  const std::vector<std::u16string> sources = {packages.bootmgfw, packages.bootmgr};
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

StepResult RecoverEfiLeftovers(const PackagePaths& packages, char16_t bootLetter,
                               const std::vector<std::pair<std::u16string, std::string>>& package) {
  bool changed = false;
  for (const EfiTarget& t : kTargets) {
    const std::u16string target = TargetPath(bootLetter, t);
    if (Exists(Staged(target))) {
      changed = true;
      if (Exists(target)) {
        if (!RemoveFile(Staged(target)))
          return LastFailure(Step::EfiStage);
      } else {
        // The rename was cut between taking the old name away and giving it the new file.
        const std::optional<std::string> staged = ReadFileBytes(Staged(target));
        const std::optional<std::string> original = ReadBackup(BackupPath(packages, t));
        const std::string* fresh = PackageBytesFor(packages, t, package);
        const bool whole =
            staged && ((original && *staged == *original) || (fresh && *staged == *fresh));
        if (whole) {
          if (StepResult swapped = Swap(target, Step::EfiSwap); !swapped)
            return swapped;
        } else if (original) {
          if (StepResult restored = Replace(target, *original, Step::EfiRestore); !restored)
            return restored;
          SetKeptAttributes(target, KeptAttributesOf(BackupPath(packages, t)));
        }
        // Else nothing says the staged copy is whole: it stays for a person to judge.
      }
    }
    const std::u16string side = BackupPath(packages, t) + kSideSuffix;
    if (Exists(side) && !DeletePackageFile(side))
      return LastFailure(Step::EfiBackup);
  }
  return changed ? FlushVolume(bootLetter) : StepResult();
}

EfiRefresh::~EfiRefresh() {
  Undo();
}

void EfiRefresh::Keep() {
  replaced_.clear();
  newBackups_.clear();
}

void EfiRefresh::Undo() {
  for (auto it = replaced_.rbegin(); it != replaced_.rend(); ++it) {
    if (!it->original) {
      RemoveFile(it->target);
    } else if (Replace(it->target, *it->original, Step::EfiRestore)) {
      Sys().SetFileAttributes(it->target,
                              it->attributes ? it->attributes : win::FILE_ATTRIBUTE_NORMAL_);
    }
  }
  // The undo goes on whatever the flush answers: the originals are back either way, and the
  // log tells a developer why a power cut right now might still undo them.
  if (!replaced_.empty())
    if (StepResult flushed = FlushVolume(letter_); !flushed)
      LogLine(u"EFI boot manager files put back, but not flushed: " + flushed.Text());
  // A backup this refresh made goes once its target holds the original again; one that is still
  // needed stays for the remove.
  for (const auto& [path, bytes] : newBackups_) {
    for (const EfiTarget& t : kTargets)
      if (BackupPath(packages_, t) == path && ReadFileBytes(TargetPath(letter_, t)) == bytes)
        DeleteBackup(path);
  }
  replaced_.clear();
  newBackups_.clear();
}

StepResult EfiRefresh::Apply(char16_t bootLetter) {
  if (!DriveLetterExists(bootLetter))
    return StepResult::WindowsError(Step::EfiDrive, win::ERROR_PATH_NOT_FOUND_);
  letter_ = bootLetter;
  // Held until the copies are made: no one can write, rename or delete them meanwhile, so the
  // bytes read here are the checked ones, and each copy is compared with them as it is read back.
  HeldPackageFiles held;
  if (StepResult checked = CheckAndHoldEfiSources(packages_, held); !checked)
    return checked;
  std::vector<std::pair<std::u16string, std::string>> package;
  for (const std::u16string* source : {&packages_.bootmgfw, &packages_.bootmgr}) {
    Handle* file = held.Find(*source);
    std::optional<std::string> bytes = file ? ReadWhole(*file) : std::nullopt;
    if (!bytes)
      return LastFailure(Step::PackageRead);
    package.emplace_back(*source, std::move(*bytes));
  }
  if (StepResult recovered = RecoverEfiLeftovers(packages_, bootLetter, package); !recovered)
    return recovered;

  struct Planned {
    const EfiTarget* t;
    std::u16string target;
    const std::string* bytes;
    std::optional<std::string> original;
    uint32_t attributes;
  };
  std::vector<Planned> plan;
  auto fail = [&](StepResult failed) {
    for (const Planned& p : plan) RemoveFile(Staged(p.target));
    Undo();
    return failed;
  };
  // Every original is kept before anything changes. Whether there is one is what its read
  // answers: a read that failed must not pass for "missing", since the undo deletes a target
  // that was missing before.
  for (const EfiTarget& t : kTargets) {
    const std::u16string target = TargetPath(bootLetter, t);
    const std::string* bytes = PackageBytesFor(packages_, t, package);
    bool missing = false;
    std::optional<std::string> current = ReadFileBytes(target, &missing);
    if (!current && !missing)
      return fail(LastFailure(Step::EfiBackup));
    if (current == *bytes)
      continue;  // already the package's (an earlier install, or a run stopped halfway)
    uint32_t attributes = 0;
    if (current) {
      attributes = KeptAttributesOf(target);
      bool made = false;
      if (StepResult kept = KeepOriginal(BackupPath(packages_, t), *current, attributes, &made);
          !kept)
        return fail(kept);
      if (made)
        newBackups_.emplace_back(BackupPath(packages_, t), *current);
    }
    plan.push_back({&t, target, bytes, std::move(current), attributes});
  }
  // Every copy is staged before the first swap: a missing folder or a full partition stops here,
  // with no target touched.
  for (const Planned& p : plan)
    if (StepResult staged = Stage(p.target, *p.bytes); !staged)
      return fail(staged);
  for (bool fallback : {false, true}) {
    bool swapped = false;
    for (const Planned& p : plan) {
      if (p.t->fallback != fallback)
        continue;
      if (StepResult done = Swap(p.target, Step::EfiSwap); !done)
        return fail(done);
      replaced_.push_back({p.target, p.original, p.attributes});
      swapped = true;
    }
    if (swapped)
      if (StepResult flushed = FlushVolume(bootLetter); !flushed)
        return fail(flushed);
  }
  return {};
}

StepResult RefreshEfiBootManager(const PackagePaths& packages, char16_t bootLetter) {
  EfiRefresh refresh(packages);
  StepResult applied = refresh.Apply(bootLetter);
  if (applied)
    refresh.Keep();
  return applied;
}

EfiRestoreOutcome RestoreEfiOriginals(const PackagePaths& packages, char16_t bootLetter) {
  EfiRestoreOutcome outcome;
  auto left = [&](const std::u16string& note) {
    outcome.notes.push_back(note);
    outcome.complete = false;
  };
  bool anyKept = false;
  for (const EfiTarget& t : kTargets) anyKept |= Exists(BackupPath(packages, t));
  if (!anyKept)
    return outcome;
  if (!DriveLetterExists(bootLetter)) {
    left(u"EFI boot manager originals kept in the package folder: the boot drive is missing");
    return outcome;
  }
  if (StepResult recovered = RecoverEfiLeftovers(packages, bootLetter, {}); !recovered) {
    left(u"EFI boot manager originals kept: " + recovered.Text());
    return outcome;
  }
  for (bool fallback : {false, true}) {
    bool putBack = false;
    for (const EfiTarget& t : kTargets) {
      if (t.fallback != fallback)
        continue;
      const std::optional<std::string> original = ReadBackup(BackupPath(packages, t));
      if (!original)
        continue;
      const std::u16string target = TargetPath(bootLetter, t);
      if (ReadFileBytes(target) == original)
        continue;
      if (StepResult restored = Replace(target, *original, Step::EfiRestore); !restored) {
        left(Format(u"could not put back %s: %s", {target, restored.Text()}));
        continue;
      }
      SetKeptAttributes(target, KeptAttributesOf(BackupPath(packages, t)));
      outcome.notes.push_back(u"put back the original " + target);
      putBack = true;
    }
    if (putBack)
      if (StepResult flushed = FlushVolume(bootLetter); !flushed) {
        left(u"EFI boot manager originals kept: " + flushed.Text());
        return outcome;
      }
  }
  // A kept copy goes only once its target holds it, on the disk.
  for (const EfiTarget& t : kTargets) {
    const std::u16string path = BackupPath(packages, t);
    const std::optional<std::string> original = ReadBackup(path);
    if (!original || ReadFileBytes(TargetPath(bootLetter, t)) != original)
      continue;
    if (DeleteBackup(path))
      outcome.notes.push_back(u"deleted " + path);
    else
      left(u"could not delete " + path);
  }
  return outcome;
}

}  // namespace lwp
