// What one step of the install path answers: success, or the step that failed with the Windows
// or transfer error behind it. The user still sees one fixed message per workflow step; this is
// what a developer or a log needs to tell the failures apart.
//
//   StepResult r = InstallWinPeWithRecord(env, inventory, store, ramdisk);
//   if (!r) Log(r.Text());   // "entry writer: loader object elements (Windows error 5)"
#pragma once

#include <cstdint>
#include <string>

#include "platform/result.h"

namespace lwp {

enum class Step : uint8_t {
  None,  // nothing failed
  // The BCD store.
  StoreMount,
  StoreUnmount,
  StoreCheckpoint,  // the state to put back on a failure could not be read
  StoreFlush,       // the store's hive could not be written to its file
  // Writing the entry into the mounted store.
  EntryDrives,         // the store's or the RAM disk's drive is not there
  EntryPartition,      // no partition identifiers for the RAM disk's letter
  EntryObjectIds,      // no fresh object GUID
  EntryOptionsObject,  // the device options object and its elements
  EntryLoaderObject,   // the boot loader object and its elements
  EntryBootSequence,   // the one-time next boot
  EntryTimeout,        // the boot manager's timeout
  EntryDisplayOrder,   // adding a reused entry to the display order
  EntryRecord,         // the installation record, the way back, could not be written
  // Writing the entry with the system's boot editor.
  BootEditorStart,
  BootEditorCommand,  // the editor ended with another exit code than 0
  // Replacing the EFI boot manager files.
  EfiDrive,
  EfiNotPeImage,  // a package boot manager file is no PE image for this firmware's machine
  EfiStage,
  EfiBackup,
  EfiSwap,
  EfiVerify,   // a copy read back from the disk differs from what was written
  EfiFlush,    // the boot partition's volume could not be flushed
  EfiRestore,  // an original could not be put back
  // Pointing the firmware's next start at the Windows boot manager (BootNext).
  FirmwareBootOrder,        // the firmware's boot order or one of its options could not be read
  FirmwareNoWindowsOption,  // no boot option starts the Windows boot manager of the store
  FirmwareBootNext,         // BootNext could not be written, or did not read back
  FirmwareRecord,           // the BootNext set could not be recorded
  // BitLocker on the volume that holds the image (boot/volume_protection.h).
  BitLockerRead,     // the volume's protection could not be read, and its mark says encrypted
  BitLockerOn,       // protection is on where it cannot be suspended for one restart
  BitLockerSuspend,  // the suspension for one restart was refused, or did not read back
  BitLockerRecord,   // the suspension could not be recorded
  BitLockerResume,   // protection could not be turned back on
  // Checking the package files a step relies on right before it uses them.
  PackageManifest,   // the local manifest cannot be read, or an entry in use is incomplete
  PackageNotListed,  // the file is not listed by an entry in use
  PackageOpen,       // the file cannot be opened as a package file (missing, a link, unsafe)
  PackageRead,       // the file cannot be read whole
  PackageCrc,        // the file has another CRC-32 than its entry lists
  // The publisher's signed statement, when the build pins publisher keys (package/statement*.h).
  StatementMissing,     // no statement where it must be (the server's or the local copy)
  StatementSignature,   // not signed by a pinned key: a bad signature or an unknown key
  StatementFormat,      // the signed text is not a statement this program reads
  StatementRetiredKey,  // signed by the primary key after the backup key retired it
  StatementExpired,     // past its expiry by this PC's clock
  StatementRollback,    // a lower serial than this PC has seen: an older release
  StatementManifest,    // a manifest is not the one the statement names (size, SHA-256)
  StatementFile,        // a package file the statement does not name, or of another size or SHA-256
  // Downloading and checking the package.
  DownloadStart,     // the download worker could not start
  DownloadManifest,  // no usable local manifest
  DownloadUrl,       // not an https:// URL
  DownloadOpenFile,
  DownloadTransfer,
  DownloadStatus,     // the server answered an error status (4xx, 5xx) instead of the file
  DownloadFreeSpace,  // the free space of the file's drive cannot be read
  DownloadNoRoom,     // the file does not fit: its drive is within the reserve, or the body
                      // (announced or arriving) would pass the room left above it
  DownloadTooLarge,   // a manifest passes its cap
  DownloadStopped,    // the user closed the download window
  DownloadPlaceFile,  // the finished partial file could not be flushed or take the file's name
  DownloadFileInUse,  // another program holds a package file the download would replace
  DownloadCheck,      // the file arrived with another CRC-32
  DownloadWorker,     // the worker ran out of memory or met an error it could not go on from
  // Whether this PC can start the package's WinPE, a 64-bit x86 system, at all.
  MachineNotX86,      // Windows runs on another kind of processor (an ARM64 PC)
  MachineUefi32Bit,   // 32-bit Windows started by UEFI: the firmware starts only 32-bit EFI files
  MachineNoLongMode,  // the processor has no 64-bit mode
};

// Where the code of a failure comes from.
enum class ErrorSource : uint8_t { None, Windows, Transfer, ExitCode, HttpStatus };

// Never dropped unread: a result nobody looks at turns a failure into a success.
class [[nodiscard]] StepResult {
 public:
  // Success.
  constexpr StepResult() = default;
  // `step` failed with no error code behind it (a check of our own).
  static constexpr StepResult Failed(Step step) { return StepResult(step, ErrorSource::None, 0); }
  static constexpr StepResult WindowsError(Step step, WinError code) {
    return StepResult(step, ErrorSource::Windows, code);
  }
  // `code` is the exit code of a program the step ran.
  static constexpr StepResult ExitCodeError(Step step, uint32_t code) {
    return StepResult(step, ErrorSource::ExitCode, code);
  }
  // `status` is the HTTP status the server answered.
  static constexpr StepResult HttpStatusError(Step step, uint32_t status) {
    return StepResult(step, ErrorSource::HttpStatus, status);
  }
  // `code` is the transfer library's result code.
  static constexpr StepResult TransferError(Step step, int32_t code) {
    return StepResult(step, ErrorSource::Transfer, uint32_t(code));
  }
  // Success when `status` is, else `step` failing with its Windows error.
  static constexpr StepResult From(Step step, Result<> status) {
    return status ? StepResult() : WindowsError(step, status.error());
  }
  template <typename T>
  static StepResult From(Step step, const Result<T>& result) {
    return result ? StepResult() : WindowsError(step, result.error());
  }

  constexpr explicit operator bool() const { return step_ == Step::None; }
  constexpr Step step() const { return step_; }
  constexpr ErrorSource source() const { return source_; }
  constexpr uint32_t code() const { return code_; }

  // "<area>: <step>" and, with a code, " (Windows error 5)", " (transfer error 28)" or
  // " (exit code 1)" or " (HTTP status 404)"; empty on success.
  std::u16string Text() const;

  friend constexpr bool operator==(const StepResult&, const StepResult&) = default;

 private:
  constexpr StepResult(Step step, ErrorSource source, uint32_t code)
      : step_(step), source_(source), code_(code) {}

  Step step_ = Step::None;
  ErrorSource source_ = ErrorSource::None;
  uint32_t code_ = 0;
};

// The step's name as Text() shows it, e.g. u"entry writer: loader object".
const char16_t* StepName(Step step);

}  // namespace lwp
