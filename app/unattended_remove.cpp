#include <string>

#include "app/exit_codes.h"
#include "app/package_places.h"
#include "app/run_report.h"
#include "app/unattended.h"
#include "boot/boot_scan.h"
#include "boot/efi_refresh.h"
#include "boot/install_record.h"
#include "boot/remove.h"
#include "disk/disk_inventory.h"
#include "disk/system_disk.h"
#include "download/download_worker.h"
#include "download/resume_record.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "system/package_folder.h"
#include "system/run_log.h"
#include "system/system_environment.h"
#include "text/format.h"

namespace lwp {

namespace {

// What an install leaves in X:\WINPE besides the log: the package, its manifest and the copy of
// the store (which describes a store that the remove has just given back); and of each, the
// partial file a stopped download left to resume, with the record that lets it be resumed.
constexpr const char16_t* kPackageFiles[] = {u"WINPE.WIM",    u"BOOT.SDI",       u"bootmgr.efi",
                                             u"bootmgfw.efi", u"localwinpe.xml", kStoreCopyName};

// False when a file is there and could not be deleted.
bool DeletePackageFiles(char16_t letter) {
  bool ok = true;
  for (const char16_t* name : kPackageFiles) {
    const std::u16string whole = Format(u"%c:\\WINPE\\%s", {letter, name});
    const std::u16string partial = PartialFilePath(whole);
    for (const std::u16string& path :
         {whole, partial, ResumeRecordPath(partial), ResumeRecordPath(whole)}) {
      if (!Sys().files().PathFileExists(path))
        continue;
      // Through the package folder's checks: a link of that name goes, never what it leads to.
      Result<> gone = DeletePackageFile(path);
      if (gone) {
        Say(u"deleted " + path);
        continue;
      }
      Say(Format(u"could not delete %s (Windows error %u)", {path, unsigned(gone.error())}));
      ok = false;
    }
  }
  return ok;
}

int Remove(const SystemEnvironment& env, DiskInventory& inventory, bool keepFiles) {
  PreparePackagePlaces(env);
  RemoveOutcome outcome = RemoveWinPeFromStore(env, inventory);
  for (const std::u16string& note : outcome.notes) Say(note);
  if (!outcome.storeMounted) {
    LogLine(Format(u"exit code %d", {int(kExitNoStore)}));
    return kExitNoStore;
  }
  // The boot manager files an install replaced get their originals back, after the store and
  // before the package files go; but only once the store, as written to its file, lists nothing
  // of ours: Windows 7's own boot manager cannot start our entry, and a start it is pointed at
  // would end at an error screen. Until then the package's boot managers stay and start both.
  const char16_t bootLetter = SystemDiskBootLetter(inventory);
  EfiRestoreOutcome efi;
  if (outcome.listsFree) {
    efi = RestoreEfiOriginals(env.packages(), bootLetter);
  } else if (EfiRefreshLeftFiles(env.packages(), bootLetter)) {
    efi.complete = false;
    efi.notes.push_back(
        u"EFI boot manager files kept as they are: the boot store still lists WinPE");
  }
  for (const std::u16string& note : efi.notes) Say(note);
  // The copy of the store and the package stay while anything of the install is left: they are
  // the way back by hand, and what the entry left in the store still starts from them.
  bool filesGone = true;
  if (!outcome.complete)
    Say(u"package files kept: the boot store still holds something of the install");
  else if (!efi.complete)
    Say(u"package files kept: a boot manager file could not be put back");
  else if (keepFiles)
    Say(u"package files kept (/keep-files)");
  else
    filesGone = DeletePackageFiles(env.windowsDrive);
  const int code =
      outcome.complete && efi.complete && filesGone ? kExitSuccess : kExitRemoveIncomplete;
  Say(code == kExitSuccess ? u"removed: nothing of ours is left in the boot store"
                           : u"not everything could be removed (see above): run /remove again");
  LogLine(Format(u"exit code %d", {code}));
  return code;
}

}  // namespace

int RunUnattendedRemove(const SystemEnvironment& env, bool keepFiles) {
  LogRunStart(env, keepFiles ? u"/remove /keep-files" : u"/remove");
  std::unique_ptr<DiskInventory> inventory = DiskInventory::Build();
  int code = Remove(env, *inventory, keepFiles);
  return code;
}

}  // namespace lwp
