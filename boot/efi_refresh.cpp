#include "boot/efi_refresh.h"

#include <cstdio>
#include <string>

#include "boot/efi_files.h"
#include "boot/pe_image.h"
#include "boot/signer_issuer.h"
#include "package/crc32.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "system/drive_letters.h"
#include "system/package_folder.h"
#include "system/run_log.h"
#include "system/system_environment.h"
#include "text/format.h"

namespace lwp {

struct EfiTarget {
  const char16_t* path;                  // on the boot partition
  std::u16string PackagePaths::*source;  // the package file it gets
  const char16_t* backupName;            // where earlier versions kept its original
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

namespace {

// A new copy beside its target (on the same volume, so that a rename puts it in place), and a
// backup being written beside its final name.
constexpr char16_t kSideSuffix[] = u".lwpnew";

constexpr uint32_t kKeptAttributes = win::FILE_ATTRIBUTE_READONLY_ | win::FILE_ATTRIBUTE_HIDDEN_ |
                                     win::FILE_ATTRIBUTE_SYSTEM_ | 0x20 /* ARCHIVE */;

std::u16string TargetPath(char16_t letter, const EfiTarget& t) {
  return Format(u"%c:%s", {letter, t.path});
}

// The original of a target is kept beside it on the boot partition, and so is the list of the
// package boot managers the refresh put there. Not in the package folder: that folder can be
// moved aside as unsafe (system/package_folder.h) and take them with it, and what is read back
// from a folder moved aside is no one's word. The boot partition is written only by
// administrators and the firmware starts what lies there anyway, so a file there is trusted as
// much as the boot manager it stands for.
constexpr char16_t kKeptSuffix[] = u".lwporiginal";
constexpr char16_t kPlacedSuffix[] = u".lwpplaced";

std::u16string KeptPath(char16_t letter, const EfiTarget& t) {
  return TargetPath(letter, t) + kKeptSuffix;
}

std::u16string PlacedPath(char16_t letter, const EfiTarget& t) {
  return TargetPath(letter, t) + kPlacedSuffix;
}

// Where earlier versions kept the original: the package folder. Still read (through the folder's
// checks) and moved to the boot partition by the next refresh.
std::u16string LegacyBackupPath(const PackagePaths& packages, const EfiTarget& t) {
  return FolderOfPackageFile(packages.bootmgfw) + u"\\" + t.backupName;
}

std::u16string Staged(const std::u16string& target) {
  return target + kSideSuffix;
}

bool Exists(const std::u16string& path) {
  return Sys().files().PathFileExists(path);
}

// Gone or never there. Read-only, hidden or system attributes are taken off first, as a delete
// needs; whether that worked the delete says.
Result<> RemoveFile(const std::u16string& path) {
  if (!Exists(path))
    return {};
  static_cast<void>(Sys().files().SetFileAttributes(path, win::FILE_ATTRIBUTE_NORMAL_));
  return Sys().files().DeleteFile(path);
}

// A file of the package folder (a package file, or an original an earlier version kept there),
// read through the folder's checks; none when there is none.
std::optional<std::string> ReadPackageFolderFile(const std::u16string& path) {
  if (!Exists(path))
    return std::nullopt;
  Result<std::unique_ptr<Handle>> file =
      OpenPackageFile(path, win::GENERIC_READ_, win::FILE_SHARE_READ_, win::OPEN_EXISTING_);
  if (!file)
    return std::nullopt;
  Result<std::string> bytes = ReadWhole(**file);
  if (!bytes)
    return std::nullopt;
  return std::move(*bytes);
}

// The kept original of a target: beside it on the boot partition, or else where an earlier
// version kept it.
struct KeptOriginal {
  std::string bytes;
  std::u16string path;
  bool legacy = false;
};
std::optional<KeptOriginal> FindKeptOriginal(const PackagePaths& packages, char16_t letter,
                                             const EfiTarget& t) {
  if (std::optional<std::string> kept = FileBytesOrNone(KeptPath(letter, t)))
    return KeptOriginal{std::move(*kept), KeptPath(letter, t), false};
  const std::u16string legacy = LegacyBackupPath(packages, t);
  if (std::optional<std::string> kept = ReadPackageFolderFile(legacy))
    return KeptOriginal{std::move(*kept), legacy, true};
  return std::nullopt;
}

// The kept original carries the target's read-only, hidden and system attributes, for the remove
// to give back with its bytes.
uint32_t KeptAttributesOf(const std::u16string& path) {
  return Sys().files().GetFileAttributes(path).value_or(0) & kKeptAttributes;
}

void SetKeptAttributes(const std::u16string& path, uint32_t attributes) {
  static_cast<void>(
      Sys().files().SetFileAttributes(path, attributes ? attributes : win::FILE_ATTRIBUTE_NORMAL_));
}

Result<> DeleteKept(const KeptOriginal& kept) {
  static_cast<void>(Sys().files().SetFileAttributes(kept.path, win::FILE_ATTRIBUTE_NORMAL_));
  return kept.legacy ? DeletePackageFile(kept.path) : Sys().files().DeleteFile(kept.path);
}

// One line of a placed list: a boot manager the refresh put on a target, by size and CRC-32.
// It tells the package's bytes from Windows' own ones at the next refresh and at the remove,
// whatever package it came from.
std::string PlacedLine(const std::string& bytes) {
  char line[40];
  std::snprintf(line, sizeof line, "%llu %08x", static_cast<unsigned long long>(bytes.size()),
                static_cast<unsigned>(
                    Crc32Update(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
  return line;
}

// Whether the placed list of a target names `bytes`. Only whole lines count: a line cut short by a
// power cut names nothing.
bool ListsPlaced(const std::optional<std::string>& list, const std::string& bytes) {
  return list && list->find("\n" + PlacedLine(bytes) + "\r\n") != std::string::npos;
}

// Adds `bytes` to the placed list of a target, on the disk before the target is replaced by
// them: a stop at any later moment leaves them known as the package's. The list is only ever
// appended to, so no line of it is at risk while it grows.
StepResult AddPlaced(const std::u16string& path, const std::string& bytes) {
  Result<std::string> read = ReadFileBytes(path);
  if (!read && !IsMissingFile(read.error()))
    return StepResult::From(Step::EfiBackup, read);
  const std::optional<std::string> list =
      read ? std::optional<std::string>(std::move(*read)) : std::nullopt;
  if (ListsPlaced(list, bytes))
    return {};
  // Every line starts after a line end, the first one too, so a line cut short before is closed.
  const std::string line = "\r\n" + PlacedLine(bytes) + "\r\n";
  Result<std::unique_ptr<Handle>> file =
      Sys().files().CreateFile(path, win::GENERIC_READ_ | win::GENERIC_WRITE_, 0, win::OPEN_ALWAYS_,
                               win::FILE_ATTRIBUTE_NORMAL_);
  if (!file)
    return StepResult::WindowsError(Step::EfiBackup, file.error());
  if (Result<> end = (*file)->SeekToEnd(); !end)
    return StepResult::From(Step::EfiBackup, end);
  Result<uint32_t> wrote =
      (*file)->Write(reinterpret_cast<const uint8_t*>(line.data()), uint32_t(line.size()));
  if (!wrote || *wrote != line.size())
    return StepResult::From(Step::EfiBackup, Fail(wrote.error()));
  return StepResult::From(Step::EfiBackup, (*file)->Flush());
}

// Whether a target holds a package's boot manager: one its placed list names. (Not the package
// file by its bytes alone: a package may ship the very boot manager a newer Windows has, on a PC
// whose boot manager files were never replaced.)
bool HoldsPackageBytes(char16_t letter, const EfiTarget& t, const std::string& bytes) {
  return ListsPlaced(FileBytesOrNone(PlacedPath(letter, t)), bytes);
}

// Writes the new content of a target beside it, flushed and read back.
StepResult Stage(const std::u16string& target, const std::string& bytes) {
  const std::u16string staged = Staged(target);
  if (Result<> removed = RemoveFile(staged); !removed)
    return StepResult::From(Step::EfiStage, removed);
  Result<std::unique_ptr<Handle>> file =
      Sys().files().CreateFile(staged, win::GENERIC_READ_ | win::GENERIC_WRITE_, 0,
                               win::CREATE_NEW_, win::FILE_ATTRIBUTE_NORMAL_);
  if (!file)
    return StepResult::WindowsError(Step::EfiStage, file.error());
  return WriteFlushedAndVerify(**file, bytes, Step::EfiStage);
}

// Renames the staged copy over its target, on the disk before this answers. A read-only, hidden
// or system target loses those attributes first, as a replace needs, and gets them back when the
// rename fails.
StepResult Swap(const std::u16string& target, Step step) {
  const Result<uint32_t> before = Sys().files().GetFileAttributes(target);
  if (before)
    static_cast<void>(Sys().files().SetFileAttributes(target, win::FILE_ATTRIBUTE_NORMAL_));
  Result<> moved = Sys().files().MoveFileEx(
      Staged(target), target, win::MOVEFILE_REPLACE_EXISTING_ | win::MOVEFILE_WRITE_THROUGH_);
  if (moved)
    return {};
  if (before && (*before & kKeptAttributes))
    static_cast<void>(Sys().files().SetFileAttributes(target, *before & kKeptAttributes));
  return StepResult::From(step, moved);
}

StepResult Replace(const std::u16string& target, const std::string& bytes, Step step) {
  StepResult done = Stage(target, bytes);
  if (done)
    done = Swap(target, step);
  if (!done)
    static_cast<void>(RemoveFile(Staged(target)));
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

// What a target holds before the package's boot manager goes there decides what is kept:
// - Windows' own boot manager (not a package's by the placed list) is the original, kept beside
//   the target, in place of an older kept one (Windows updated its boot manager since);
// - a package's boot manager (an earlier install, perhaps of another package) leaves the kept
//   original as it is: it would otherwise be lost to the first package's file;
// - an earlier version's kept original, in the package folder, moves to the boot partition.
// With no placed list beside a kept original (an earlier version's install) nothing tells an
// older package's boot manager from a newer one of Windows, and the kept original stays.
// A kept original this makes is added to `made`, for an undo to take away again.
StepResult KeepOriginalOf(const PackagePaths& packages, char16_t letter, const EfiTarget& t,
                          const std::optional<std::string>& current, uint32_t attributes,
                          std::vector<std::pair<std::u16string, std::string>>& made) {
  const std::optional<KeptOriginal> kept = FindKeptOriginal(packages, letter, t);
  const std::optional<std::string> placed = FileBytesOrNone(PlacedPath(letter, t));
  const bool ours = current && ListsPlaced(placed, *current);
  const bool newer = current && !ours && (!kept || (placed && kept->bytes != *current));
  if (ours && !kept)
    LogLine(TargetPath(letter, t) + u" holds a package's boot manager and no original is kept");
  if (!newer && !(kept && kept->legacy))
    return {};
  const std::string& original = newer ? *current : kept->bytes;
  const std::u16string path = KeptPath(letter, t);
  const bool fresh = !Exists(path);
  if (FileBytesOrNone(path) != original) {
    if (StepResult written = Replace(path, original, Step::EfiBackup); !written)
      return written;
  }
  SetKeptAttributes(path, newer ? attributes : KeptAttributesOf(kept->path));
  if (fresh)
    made.emplace_back(path, original);
  // The earlier version's copy goes once the boot partition holds it.
  if (kept && kept->legacy)
    static_cast<void>(DeleteKept(*kept));
  return {};
}

}  // namespace

namespace {

std::u16string IssuerText(const std::string& bytes) {
  return PeSignerIssuer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).Text();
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
        if (Result<> removed = RemoveFile(Staged(target)); !removed)
          return StepResult::From(Step::EfiStage, removed);
      } else {
        // The rename was cut between taking the old name away and giving it the new file.
        const std::optional<std::string> staged = FileBytesOrNone(Staged(target));
        const std::optional<KeptOriginal> original = FindKeptOriginal(packages, bootLetter, t);
        const std::string* fresh = PackageBytesFor(packages, t, package);
        const bool whole =
            staged && ((original && *staged == original->bytes) || (fresh && *staged == *fresh));
        if (whole) {
          if (StepResult swapped = Swap(target, Step::EfiSwap); !swapped)
            return swapped;
        } else if (original) {
          if (StepResult restored = Replace(target, original->bytes, Step::EfiRestore); !restored)
            return restored;
          SetKeptAttributes(target, KeptAttributesOf(original->path));
        }
        // Else nothing says the staged copy is whole: it stays for a person to judge.
      }
    }
    // A kept original is only ever replaced while its target still holds the boot manager it
    // stands for, so a copy of it cut short goes, and so does one written beside an earlier
    // version's backup.
    for (const std::u16string& side :
         {KeptPath(bootLetter, t) + kSideSuffix, LegacyBackupPath(packages, t) + kSideSuffix}) {
      if (!Exists(side))
        continue;
      changed = true;
      const Result<> gone =
          side.starts_with(KeptPath(bootLetter, t)) ? RemoveFile(side) : DeletePackageFile(side);
      if (!gone)
        return StepResult::From(Step::EfiBackup, gone);
    }
  }
  return changed ? FlushVolume(bootLetter) : StepResult();
}

EfiRefresh::~EfiRefresh() {
  Undo();
}

void EfiRefresh::Keep() {
  replaced_.clear();
  newBackups_.clear();
  newPlaced_.clear();
}

void EfiRefresh::Undo() {
  for (auto it = replaced_.rbegin(); it != replaced_.rend(); ++it) {
    if (!it->original) {
      static_cast<void>(RemoveFile(it->target));
    } else if (Replace(it->target, *it->original, Step::EfiRestore)) {
      static_cast<void>(Sys().files().SetFileAttributes(
          it->target, it->attributes ? it->attributes : win::FILE_ATTRIBUTE_NORMAL_));
    }
  }
  // The undo goes on whatever the flush answers: the originals are back either way, and the
  // log tells a developer why a power cut right now might still undo them.
  if (!replaced_.empty())
    if (StepResult flushed = FlushVolume(letter_); !flushed)
      LogLine(u"EFI boot manager files put back, but not flushed: " + flushed.Text());
  // A kept original or a placed list this refresh made goes once its target holds what it held
  // before; one that is still needed stays for the remove.
  for (const EfiTarget& t : kTargets) {
    const std::optional<std::string> now = FileBytesOrNone(TargetPath(letter_, t));
    for (const auto& [path, bytes] : newBackups_)
      if (path == KeptPath(letter_, t) && now == bytes)
        static_cast<void>(RemoveFile(path));
    for (const auto& [path, bytes] : newPlaced_)
      if (path == PlacedPath(letter_, t) && now == bytes)
        static_cast<void>(RemoveFile(path));
  }
  replaced_.clear();
  newBackups_.clear();
  newPlaced_.clear();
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
    if (!file)
      return StepResult::Failed(Step::PackageRead);
    Result<std::string> bytes = ReadWhole(*file);
    if (!bytes)
      return StepResult::From(Step::PackageRead, bytes);
    package.emplace_back(*source, std::move(*bytes));
  }
  if (StepResult recovered = RecoverEfiLeftovers(packages_, bootLetter, package); !recovered)
    return recovered;

  struct Planned {
    const EfiTarget* t;
    std::u16string target;
    const std::string* bytes;
    std::optional<std::string> current;
    uint32_t attributes;
  };
  std::vector<Planned> plan;
  auto fail = [&](StepResult failed) {
    for (const Planned& p : plan) static_cast<void>(RemoveFile(Staged(p.target)));
    Undo();
    return failed;
  };
  // Every original is kept before anything changes. Whether there is one is what its read
  // answers: a read that failed must not pass for "missing", since the undo deletes a target
  // that was missing before.
  for (const EfiTarget& t : kTargets) {
    const std::u16string target = TargetPath(bootLetter, t);
    const std::string* bytes = PackageBytesFor(packages_, t, package);
    Result<std::string> read = ReadFileBytes(target);
    if (!read && !IsMissingFile(read.error()))
      return fail(StepResult::From(Step::EfiBackup, read));
    std::optional<std::string> current =
        read ? std::optional<std::string>(std::move(*read)) : std::nullopt;
    // Already the package's (an earlier install, or a run stopped halfway): nothing to keep of
    // it, but an earlier version's kept original still moves, and the bytes are listed.
    const bool done = current == *bytes;
    const uint32_t attributes = current ? KeptAttributesOf(target) : 0;
    if (StepResult kept = KeepOriginalOf(packages_, bootLetter, t, done ? std::nullopt : current,
                                         attributes, newBackups_);
        !kept)
      return fail(kept);
    if (done) {
      if (StepResult added = ListPlaced(t, *bytes, current); !added)
        return fail(added);
    } else {
      plan.push_back({&t, target, bytes, std::move(current), attributes});
    }
  }
  // Whose signature each boot manager carries: a firmware that refuses the new one (its issuer no
  // longer trusted) is then told apart in the log from a file that failed to copy.
  for (const Planned& p : plan)
    LogLine(p.target + u": replacing " + (p.current ? IssuerText(*p.current) : u"nothing") +
            u" with the package's, " + IssuerText(*p.bytes));
  // Every copy is staged before the first swap: a missing folder or a full partition stops here,
  // with no target touched. Each is known as the package's before it is there.
  for (const Planned& p : plan) {
    if (StepResult staged = Stage(p.target, *p.bytes); !staged)
      return fail(staged);
    if (StepResult added = ListPlaced(*p.t, *p.bytes, p.current); !added)
      return fail(added);
  }
  for (bool fallback : {false, true}) {
    bool swapped = false;
    for (const Planned& p : plan) {
      if (p.t->fallback != fallback)
        continue;
      if (StepResult done = Swap(p.target, Step::EfiSwap); !done)
        return fail(done);
      replaced_.push_back({p.target, p.current, p.attributes});
      swapped = true;
    }
    if (swapped)
      if (StepResult flushed = FlushVolume(bootLetter); !flushed)
        return fail(flushed);
  }
  return {};
}

StepResult EfiRefresh::ListPlaced(const EfiTarget& t, const std::string& bytes,
                                  const std::optional<std::string>& before) {
  const std::u16string placed = PlacedPath(letter_, t);
  const bool listed = Exists(placed);
  if (StepResult added = AddPlaced(placed, bytes); !added)
    return added;
  if (!listed)
    newPlaced_.emplace_back(placed, before);
  return {};
}

StepResult RefreshEfiBootManager(const PackagePaths& packages, char16_t bootLetter) {
  EfiRefresh refresh(packages);
  StepResult applied = refresh.Apply(bootLetter);
  if (applied)
    refresh.Keep();
  return applied;
}

bool EfiRefreshLeftFiles(const PackagePaths& packages, char16_t bootLetter) {
  if (!DriveLetterExists(bootLetter))
    return false;
  for (const EfiTarget& t : kTargets)
    if (Exists(KeptPath(bootLetter, t)) || Exists(PlacedPath(bootLetter, t)) ||
        Exists(LegacyBackupPath(packages, t)))
      return true;
  return false;
}

EfiRestoreOutcome RestoreEfiOriginals(const PackagePaths& packages, char16_t bootLetter) {
  EfiRestoreOutcome outcome;
  auto left = [&](const std::u16string& note) {
    outcome.notes.push_back(note);
    outcome.complete = false;
  };
  bool anyLeft = false;
  for (const EfiTarget& t : kTargets) anyLeft |= Exists(LegacyBackupPath(packages, t));
  if (!DriveLetterExists(bootLetter)) {
    if (anyLeft)
      left(u"EFI boot manager originals kept: the boot drive is missing");
    return outcome;
  }
  if (!anyLeft && !EfiRefreshLeftFiles(packages, bootLetter))
    return outcome;
  if (StepResult recovered = RecoverEfiLeftovers(packages, bootLetter, {}); !recovered) {
    left(u"EFI boot manager originals kept: " + recovered.Text());
    return outcome;
  }
  for (bool fallback : {false, true}) {
    bool putBack = false;
    for (const EfiTarget& t : kTargets) {
      if (t.fallback != fallback)
        continue;
      const std::u16string target = TargetPath(bootLetter, t);
      const std::optional<KeptOriginal> original = FindKeptOriginal(packages, bootLetter, t);
      const std::optional<std::string> now = FileBytesOrNone(target);
      if (!original) {
        // The package's boot manager with nothing to put back in its place: not a removal.
        if (now && HoldsPackageBytes(bootLetter, t, *now))
          left(target + u" holds the package's boot manager and no original is kept");
        continue;
      }
      if (now == original->bytes)
        continue;
      if (StepResult restored = Replace(target, original->bytes, Step::EfiRestore); !restored) {
        left(Format(u"could not put back %s: %s", {target, restored.Text()}));
        continue;
      }
      SetKeptAttributes(target, KeptAttributesOf(original->path));
      outcome.notes.push_back(u"put back the original " + target);
      putBack = true;
    }
    if (putBack)
      if (StepResult flushed = FlushVolume(bootLetter); !flushed) {
        left(u"EFI boot manager originals kept: " + flushed.Text());
        return outcome;
      }
  }
  // A kept copy goes only once its target holds it, on the disk; the placed list once the
  // target holds no package's boot manager and no copy is kept.
  for (const EfiTarget& t : kTargets) {
    const std::u16string target = TargetPath(bootLetter, t);
    const std::optional<std::string> now = FileBytesOrNone(target);
    if (const std::optional<KeptOriginal> original = FindKeptOriginal(packages, bootLetter, t)) {
      if (now != original->bytes)
        continue;
      if (!DeleteKept(*original)) {
        left(u"could not delete " + original->path);
        continue;
      }
      outcome.notes.push_back(u"deleted " + original->path);
      // An earlier version's copy may still lie in the package folder beside a newer one.
      if (!original->legacy)
        if (std::optional<std::string> legacy =
                ReadPackageFolderFile(LegacyBackupPath(packages, t)))
          static_cast<void>(DeleteKept({*legacy, LegacyBackupPath(packages, t), true}));
    }
    const std::u16string placed = PlacedPath(bootLetter, t);
    if (Exists(placed) && !(now && HoldsPackageBytes(bootLetter, t, *now)) && !RemoveFile(placed))
      left(u"could not delete " + placed);
  }
  return outcome;
}

}  // namespace lwp
