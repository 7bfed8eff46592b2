/*
 * Makes the next start go through the Windows boot manager when the firmware's boot order would
 * start something else first, by writing BootNext and leaving BootOrder itself unchanged. The
 * order is walked to find its first active option and the best option for the boot manager on the
 * store's partition; only when these differ is BootNext written and read back. The caller's
 * BootNextChange carries the earlier value from that step to the undo. A later cleanup needs only
 * the recorded option number, and deletes BootNext only while it still holds that number.
 */
#include "boot/firmware_boot_next.h"

#include "boot/load_option.h"
#include "boot/winpe_entry.h"
#include "platform/firmware.h"
#include "platform/platform.h"
#include "system/run_log.h"
#include "system/system_environment.h"
#include "text/format.h"

namespace lwp {

namespace {

constexpr char16_t kBootOrder[] = u"BootOrder";
constexpr char16_t kBootNext[] = u"BootNext";

// A variable's bytes, none when it is absent; `error` is set when the read failed otherwise.
std::optional<std::vector<uint8_t>> ReadVariable(const std::u16string& name, WinError& error) {
  // Reset on each call, so an empty result with a zero error can only mean that the variable is
  // absent.
  error = 0;
  Result<std::vector<uint8_t>> bytes =
      Sys().firmware().ReadFirmwareVariable(name, win::EFI_GLOBAL_VARIABLE_);
  if (!bytes) {
    if (bytes.error() != win::ERROR_ENVVAR_NOT_FOUND_)
      error = bytes.error();
    return std::nullopt;
  }
  return std::move(*bytes);
}

std::vector<uint8_t> Uint16Bytes(uint16_t value) {
  // Low byte first, as the firmware stores it: 0x0102 becomes 02 01.
  return {uint8_t(value), uint8_t(value >> 8)};
}

std::u16string OptionText(uint16_t number, const std::u16string& description) {
  return Format(u"%s (%s)", {BootOptionName(number), description});
}

}  // namespace

StepResult SetBootNextToWindows(const SystemEnvironment& env, const DiskInventory& inventory,
                                char16_t storeLetter, BootNextChange& change) {
  // Emptied before any return, so that a reused object cannot carry an earlier change into an
  // undo.
  change = {};
  if (!env.firmwareIsUefi)
    return {};
  WinError error = 0;
  const std::optional<std::vector<uint8_t>> order = ReadVariable(kBootOrder, error);
  if (error)
    return StepResult::WindowsError(Step::FirmwareBootOrder, error);
  if (!order) {
    // The firmware then starts what it finds by itself; there is no order to step around.
    LogLine(u"firmware boot order: no BootOrder, BootNext left alone");
    return {};
  }
  // Each entry takes two bytes, so an odd length is no valid order and none of it is used.
  if (order->size() % 2)
    return StepResult::Failed(Step::FirmwareBootOrder);
  const std::optional<PartitionTarget> esp = PartitionTargetOfLetter(inventory, storeLetter);
  if (!esp || esp->tableFlag != kLocatorFlagGpt)
    return StepResult::Failed(Step::FirmwareNoWindowsOption);

  std::optional<uint16_t> firstActive, windows;
  bool windowsActive = false;
  std::u16string firstText, windowsText;
  for (size_t at = 0; at + 1 < order->size(); at += 2) {
    // Bytes 03 00 01 00 give option 3, then option 1.
    const uint16_t number = uint16_t((*order)[at] | (*order)[at + 1] << 8);
    const std::optional<std::vector<uint8_t>> bytes = ReadVariable(BootOptionName(number), error);
    // A failed read ends the walk, since the unread option might be the first active one.
    if (error)
      return StepResult::WindowsError(Step::FirmwareBootOrder, error);
    // An option listed but missing or malformed is passed over, as the firmware passes it.
    const std::optional<LoadOption> option = bytes ? ParseLoadOption(*bytes) : std::nullopt;
    if (!option)
      continue;
    const bool isWindows = IsWindowsBootManagerOption(*option, esp->partitionId);
    // An active option is preferred over an inactive one; the first of each kind counts.
    if (isWindows && (!windows || (option->active() && !windowsActive))) {
      windows = number;
      windowsActive = option->active();
      windowsText = OptionText(number, option->description);
    }
    if (option->active() && !firstActive)
      firstActive = number, firstText = OptionText(number, option->description);
  }
  // An inactive Windows option never matches here, even when listed first, so BootNext is still
  // set for it.
  if (firstActive && windows && *firstActive == *windows) {
    LogLine(u"firmware boot order: the Windows boot manager " + windowsText + u" starts first");
    return {};
  }
  if (!windows) {
    LogStep(u"firmware boot order: an option for the Windows boot manager", false,
            firstActive ? u"the first is " + firstText : u"no active option");
    return StepResult::Failed(Step::FirmwareNoWindowsOption);
  }

  // Must be read before the write below; none means there was no BootNext, which the undo restores
  // by deleting it.
  change.before = ReadVariable(kBootNext, error);
  if (error)
    return StepResult::WindowsError(Step::FirmwareBootNext, error);
  change.option = *windows;
  const std::vector<uint8_t> wanted = Uint16Bytes(*windows);
  if (Result<> written =
          Sys().firmware().WriteFirmwareVariable(kBootNext, win::EFI_GLOBAL_VARIABLE_, wanted);
      !written) {
    const WinError failed = written.error();
    LogStep(u"firmware BootNext set to " + windowsText, false,
            Format(u"Windows error %u", {failed}));
    return StepResult::WindowsError(Step::FirmwareBootNext, failed);
  }
  // Set before the read-back, because UndoBootNext does nothing without it.
  change.set = true;
  // Some firmware takes the write and drops it: only what reads back counts.
  const std::optional<std::vector<uint8_t>> back = ReadVariable(kBootNext, error);
  if (!back || *back != wanted) {
    LogStep(u"firmware BootNext set to " + windowsText, false,
            error ? Format(u"read back: Windows error %u", {error})
                  : std::u16string(u"it did not read back"));
    UndoBootNext(change);
    // The undo has had its one try; a later call by the caller does nothing.
    change.set = false;
    return error ? StepResult::WindowsError(Step::FirmwareBootNext, error)
                 : StepResult::Failed(Step::FirmwareBootNext);
  }
  LogStep(u"firmware BootNext set to " + windowsText + u", before " + firstText, true);
  return {};
}

void UndoBootNext(const BootNextChange& change) {
  if (!change.set)
    return;
  // Writing no bytes deletes a UEFI variable, which is how an absent earlier value is put back.
  const Result<> written = Sys().firmware().WriteFirmwareVariable(
      kBootNext, win::EFI_GLOBAL_VARIABLE_, change.before.value_or(std::vector<uint8_t>{}));
  const bool ok = written || (!change.before && written.error() == win::ERROR_ENVVAR_NOT_FOUND_);
  LogStep(change.before ? u"firmware BootNext put back as it was" : u"firmware BootNext deleted",
          ok, ok ? u"" : Format(u"Windows error %u", {written.error()}));
}

// True means nothing of ours is pending any more; `note` is filled on every path.
bool ClearPendingBootNext(uint16_t recorded, std::u16string& note) {
  WinError error = 0;
  const std::optional<std::vector<uint8_t>> now = ReadVariable(kBootNext, error);
  if (error) {
    note = Format(u"firmware BootNext: could not be read (Windows error %u) - FAILED", {error});
    return false;
  }
  // The firmware deletes BootNext when it acts on it, so absence is the normal outcome after a
  // restart.
  if (!now) {
    note = u"firmware BootNext: already used";
    return true;
  }
  if (*now != Uint16Bytes(recorded)) {
    note = u"firmware BootNext: set since by someone else, left alone";
    return true;
  }
  // A variable that vanished between the read and this delete counts as deleted.
  if (Result<> deleted =
          Sys().firmware().WriteFirmwareVariable(kBootNext, win::EFI_GLOBAL_VARIABLE_, {});
      !deleted && deleted.error() != win::ERROR_ENVVAR_NOT_FOUND_) {
    note = Format(u"firmware BootNext %s: could not be deleted (Windows error %u) - FAILED",
                  {BootOptionName(recorded), deleted.error()});
    return false;
  }
  note = u"firmware BootNext " + BootOptionName(recorded) + u": deleted";
  return true;
}

}  // namespace lwp
