/*
 * Turns a step's outcome into one line of text for a log or a developer. The step picks a fixed
 * phrase, and the source of the error code decides whether and how the code is appended in
 * parentheses. Both functions only read their input, and an enumerator added to the step list or
 * the source list needs its own case here, or it falls to the return after the switch.
 */
#include "system/step_result.h"

#include "text/format.h"

namespace lwp {

// The words before the colon name the area and are shared by its steps, so lines of one area can
// be found together. The switch has no default, which lets a compiler that checks enumerators
// point out a step without a phrase.
const char16_t* StepName(Step step) {
  switch (step) {
    // Success maps to the empty string, which is what makes Text() empty for a default StepResult.
    case Step::None:
      return u"";
    case Step::StoreMount:
      return u"store: mount";
    case Step::StoreUnmount:
      return u"store: unmount";
    case Step::StoreCheckpoint:
      return u"store: state before the change";
    case Step::StoreFlush:
      return u"store: flush";
    case Step::EntryDrives:
      return u"entry writer: drives";
    case Step::EntryPartition:
      return u"entry writer: RAM disk partition";
    case Step::EntryObjectIds:
      return u"entry writer: object identifiers";
    case Step::EntryOptionsObject:
      return u"entry writer: device options object";
    case Step::EntryLoaderObject:
      return u"entry writer: loader object";
    case Step::EntryBootSequence:
      return u"entry writer: boot sequence";
    case Step::EntryTimeout:
      return u"entry writer: timeout";
    case Step::EntryDisplayOrder:
      return u"entry writer: display order";
    case Step::EntryRecord:
      return u"entry writer: installation record";
    case Step::BootEditorStart:
      return u"boot editor: start";
    // With an exit code of 1 the full line reads "boot editor: command refused (exit code 1)".
    case Step::BootEditorCommand:
      return u"boot editor: command refused";
    case Step::EfiDrive:
      return u"EFI refresh: boot drive";
    case Step::EfiNotPeImage:
      return u"EFI refresh: package boot manager is not an EFI image for this machine";
    case Step::EfiStage:
      return u"EFI refresh: staged copy";
    case Step::EfiBackup:
      return u"EFI refresh: backup";
    case Step::EfiSwap:
      return u"EFI refresh: replace";
    case Step::EfiVerify:
      return u"EFI refresh: copy read back differs";
    case Step::EfiFlush:
      return u"EFI refresh: flush of the boot partition";
    // The phrase names the action tried, not its result: in a failed StepResult it means the
    // original could not be put back.
    case Step::EfiRestore:
      return u"EFI refresh: original put back";
    case Step::FirmwareBootOrder:
      return u"firmware boot order: read";
    case Step::FirmwareNoWindowsOption:
      return u"firmware boot order: no option starts the Windows boot manager";
    case Step::FirmwareBootNext:
      return u"firmware boot order: BootNext";
    case Step::FirmwareRecord:
      return u"firmware boot order: record of BootNext";
    case Step::BitLockerRead:
      return u"BitLocker: protection of the volume";
    // Here the phrase is the finding itself: protection that is on is the reason for the failure.
    case Step::BitLockerOn:
      return u"BitLocker: protection on";
    case Step::BitLockerSuspend:
      return u"BitLocker: suspension for one restart";
    case Step::BitLockerRecord:
      return u"BitLocker: record of the suspension";
    // Again the action tried: as a failure this says that protection could not be turned back on.
    case Step::BitLockerResume:
      return u"BitLocker: protection resumed";
    case Step::PackageManifest:
      return u"package check: local manifest";
    case Step::PackageNotListed:
      return u"package check: file not listed in the local manifest";
    case Step::PackageOpen:
      return u"package check: open file";
    case Step::PackageRead:
      return u"package check: read file";
    // The area sets this apart from the CRC-32 check under "download:", which concerns a file that
    // has just arrived rather than one about to be used.
    case Step::PackageCrc:
      return u"package check: CRC-32";
    case Step::StatementMissing:
      return u"package statement: missing";
    case Step::StatementSignature:
      return u"package statement: not signed by a pinned publisher key";
    case Step::StatementFormat:
      return u"package statement: not a statement";
    case Step::StatementRetiredKey:
      return u"package statement: signed by the retired primary key";
    case Step::StatementExpired:
      return u"package statement: expired by this PC's clock";
    case Step::StatementRollback:
      return u"package statement: older than one this PC has seen";
    case Step::StatementManifest:
      return u"package statement: manifest not covered";
    // Not covered by the signed statement, whereas the similar "package check" phrase is about the
    // local manifest.
    case Step::StatementFile:
      return u"package statement: file not covered";
    case Step::DownloadStart:
      return u"download: start";
    case Step::DownloadManifest:
      return u"download: local manifest";
    case Step::DownloadUrl:
      return u"download: URL";
    case Step::DownloadOpenFile:
      return u"download: open file";
    case Step::DownloadTransfer:
      return u"download: transfer";
    case Step::DownloadStatus:
      return u"download: error status from the server";
    // Kept apart from the next case: here the free space could not be read, there it was known and
    // too small.
    case Step::DownloadFreeSpace:
      return u"download: free space of the drive unreadable";
    case Step::DownloadNoRoom:
      return u"download: no room on the drive";
    case Step::DownloadTooLarge:
      return u"download: too large";
    case Step::DownloadStopped:
      return u"download: stopped by the user";
    case Step::DownloadPlaceFile:
      return u"download: rename the finished file";
    case Step::DownloadFileInUse:
      return u"download: a package file is held by another program";
    case Step::DownloadCheck:
      return u"download: CRC-32 check";
    case Step::DownloadWorker:
      return u"download: worker stopped by an error";
    case Step::MachineNotX86:
      return u"machine check: Windows runs on a processor other than x86";
    case Step::MachineUefi32Bit:
      return u"machine check: 32-bit UEFI firmware";
    case Step::MachineNoLongMode:
      return u"machine check: processor without 64-bit mode";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return u"unknown step";
}

// The source, not the code, decides whether a code is shown, so a Windows error of 0 would still
// be printed, while a step failed by a check of its own shows its phrase alone.
std::u16string StepResult::Text() const {
  switch (source_) {
    case ErrorSource::None:
      return StepName(step_);
    case ErrorSource::Windows:
      // An HRESULT (WMI's, BitLocker's) reads as the hexadecimal its documentation lists.
      if (code_ & 0x80000000u)
        return Format(u"%s (Windows error 0x%08X)", {StepName(step_), code_});
      // Code 5 has its top bit clear and reads "(Windows error 5)"; 0x80070005 has it set and took
      // the hexadecimal form above.
      return Format(u"%s (Windows error %u)", {StepName(step_), code_});
    case ErrorSource::Transfer:
      // TransferError() stored the signed code as unsigned; a code such as 28 is unchanged by that
      // and prints as 28.
      return Format(u"%s (transfer error %u)", {StepName(step_), code_});
    case ErrorSource::ExitCode:
      return Format(u"%s (exit code %u)", {StepName(step_), code_});
    case ErrorSource::HttpStatus:
      return Format(u"%s (HTTP status %u)", {StepName(step_), code_});
  }
  // A source outside the enumerators still yields the step's phrase, so the failure keeps its name
  // even when its code cannot be labelled.
  return StepName(step_);
}

}  // namespace lwp
