/*
 * Reads, suspends and resumes BitLocker on a lettered volume through the platform's storage
 * interface, and words each outcome for the log. Suspending and resuming both read the status back
 * instead of relying on the call's success. The start-up scan ties this to the boot store: it
 * takes a drive from a loader's record, settles it once that loader has left the one-time boot
 * sequence, and only then deletes the record.
 */
#include "boot/volume_protection.h"

#include "boot/bcd_store.h"
#include "boot/install_record.h"
#include "boot/our_objects.h"
#include "disk/disk_inventory.h"
#include "platform/platform.h"
#include "platform/storage.h"
#include "system/registry.h"
#include "system/registry_tree.h"
#include "system/run_log.h"
#include "text/format.h"
#include "text/wide.h"

namespace lwp {

namespace {

std::u16string DriveName(char16_t drive) {
  return Format(u"%c:", {drive});
}

// Codes with the top bit set, such as WMI's HRESULTs, are printed in hex and the rest in decimal:
// 0x8004100E gives "error 0x8004100E", 5 gives "error 5".
std::u16string ErrorText(WinError error) {
  return Format(error & 0x80000000u ? u"error 0x%08X" : u"error %u", {error});
}

// Null for a type outside 1 to 10; ProtectionLine then prints the bare number.
const char16_t* ProtectorName(uint32_t type) {
  switch (type) {
    case 1:
      return u"TPM";
    case 2:
      return u"external key";
    case 3:
      return u"numerical password";
    case 4:
      return u"TPM and PIN";
    case 5:
      return u"TPM and startup key";
    case 6:
      return u"TPM, PIN and startup key";
    case 7:
      return u"public key";
    case 8:
      return u"passphrase";
    case 9:
      return u"TPM certificate";
    case 10:
      return u"SID";
  }
  return nullptr;
}

// WMI's answer after a change: the status, or the code it could not be read with.
Result<VolumeProtection> ReadBack(char16_t drive) {
  return Sys().storage().QueryVolumeProtection(DriveName(drive));
}

}  // namespace

VolumeProtectionFacts ReadVolumeProtection(const DiskInventory& inventory, char16_t drive) {
  VolumeProtectionFacts facts;
  const PartitionRecord* slot = inventory.FindPartitionByLetter(drive);
  facts.marked = slot && slot->bitLockerMarked;
  Result<VolumeProtection> answer = Sys().storage().QueryVolumeProtection(DriveName(drive));
  if (answer) {
    using enum VolumeProtectionFacts::State;
    facts.protectors = answer->protectorTypes;
    // Status 0 with protectors listed is a suspension; without any, nothing protects the key
    // yet (device encryption waiting for activation holds a clear key too).
    facts.state = answer->status == 1        ? On
                  : answer->status != 0      ? Unknown
                  : facts.protectors.empty() ? Off
                                             : Suspended;
    return facts;
  }
  facts.wmiError = answer.error();
  // Without BitLocker's metadata on the partition nothing is encrypted, whatever WMI could not
  // say; with it, protection may be on and nobody here can tell.
  facts.state =
      facts.marked ? VolumeProtectionFacts::State::Unknown : VolumeProtectionFacts::State::Off;
  return facts;
}

std::u16string ProtectionLine(char16_t drive, const VolumeProtectionFacts& facts) {
  std::u16string line = u"BitLocker on " + DriveName(drive) + u" is ";
  switch (facts.state) {
    case VolumeProtectionFacts::State::Off:
      line += u"off";
      break;
    case VolumeProtectionFacts::State::On:
      line += u"on";
      break;
    case VolumeProtectionFacts::State::Suspended:
      line += u"suspended";
      break;
    case VolumeProtectionFacts::State::Unknown:
      line += u"unknown";
      break;
  }
  // Types 1 and 11 on a suspended C: give "BitLocker on C: is suspended (TPM, type 11)".
  if (!facts.protectors.empty()) {
    line += u" (";
    for (size_t i = 0; i < facts.protectors.size(); ++i) {
      if (i)
        line += u", ";
      const char16_t* name = ProtectorName(facts.protectors[i]);
      line += name ? std::u16string(name) : Format(u"type %u", {facts.protectors[i]});
    }
    line += u")";
  }
  // The error is set only when the query failed, so the mark is mentioned just where it decided
  // the state.
  if (facts.wmiError) {
    line += facts.wmiError == win::WBEM_E_INVALID_NAMESPACE_
                ? u"; this Windows has no BitLocker namespace"
                : u"; WMI answered " + ErrorText(facts.wmiError);
    line += facts.marked ? u", and the partition carries BitLocker's mark"
                         : u", and the partition carries no BitLocker mark";
  }
  return line;
}

// Windows 7 is 6.1 and fails the test, Windows 8 is 6.2 and passes, and Windows 10 passes on its
// major number alone.
bool CanSuspendForOneRestart(const SystemEnvironment& env) {
  const uint32_t major = env.windowsMajor();
  return major > 6 || (major == 6 && env.windowsMinor() >= 2);
}

StepResult SuspendForOneRestart(char16_t drive) {
  const std::u16string what = u"BitLocker on " + DriveName(drive) + u" suspended for one restart";
  // The 1 is the restart count. A refused call returns at once, without the resume that follows a
  // bad read-back.
  if (Result<> refused = Sys().storage().SuspendVolumeProtection(DriveName(drive), 1); !refused) {
    LogStep(what, false, ErrorText(refused.error()));
    return StepResult::From(Step::BitLockerSuspend, refused);
  }
  // Only a suspension that reads back lets the next start reach the image.
  const Result<VolumeProtection> now = ReadBack(drive);
  if (!now || now->status != 0) {
    LogStep(what, false,
            now ? Format(u"read back: status %u", {now->status})
                : u"read back: " + ErrorText(now.error()));
    // The volume may be suspended although that could not be confirmed, so protection is turned
    // back on. The result is dropped because ResumeProtection logs its own outcome and the caller
    // needs the suspension's failure.
    static_cast<void>(ResumeProtection(drive));
    // A status that was read but is wrong carries no error code, hence Failed; an unreadable one
    // passes its error on.
    return now ? StepResult::Failed(Step::BitLockerSuspend)
               : StepResult::From(Step::BitLockerSuspend, now);
  }
  LogStep(what, true);
  return {};
}

StepResult ResumeProtection(char16_t drive) {
  const std::u16string what = u"BitLocker on " + DriveName(drive) + u" protection resumed";
  if (Result<> refused = Sys().storage().ResumeVolumeProtection(DriveName(drive)); !refused) {
    LogStep(what, false, ErrorText(refused.error()));
    return StepResult::From(Step::BitLockerResume, refused);
  }
  const Result<VolumeProtection> now = ReadBack(drive);
  // Only status 1 counts as resumed; an accepted call that reads back as anything else is a
  // failure.
  if (!now || now->status != 1) {
    LogStep(what, false,
            now ? Format(u"read back: status %u", {now->status})
                : u"read back: " + ErrorText(now.error()));
    return now ? StepResult::Failed(Step::BitLockerResume)
               : StepResult::From(Step::BitLockerResume, now);
  }
  LogStep(what, true);
  return {};
}

bool ResumeRecordedSuspension(char16_t drive, std::u16string& note) {
  const std::u16string name = u"BitLocker on " + DriveName(drive);
  const Result<VolumeProtection> now = ReadBack(drive);
  // False makes the start-up scan keep the record, so a later scan can try again.
  if (!now) {
    note = name + u" could not be read (" + ErrorText(now.error()) + u") - FAILED";
    return false;
  }
  if (now->status == 1) {
    note = name + u" is on again";
    return true;
  }
  // This must come before the resume below: status 0 alone would also match a volume whose
  // protectors are gone, and that one has nothing left to resume.
  if (now->status == 0 && now->protectorTypes.empty()) {
    note = name + u" was turned off since by someone else: left alone";
    return true;
  }
  if (now->status != 0) {
    note = name + Format(u" has status %u: not resumed - FAILED", {now->status});
    return false;
  }
  // Only status 0 with protectors gets here, which is a suspension still standing.
  if (StepResult resumed = ResumeProtection(drive); !resumed) {
    note = name + u" was suspended by the install and could not be resumed: " + resumed.Text() +
           u" - FAILED";
    return false;
  }
  note = name + u" was suspended by the install: protection resumed";
  return true;
}

void ResumeSuspensionsNoLongerNeeded() {
  if (!IsStoreMounted())
    return;
  bool readable = true;
  const ValueState sequence = HklmQueryValueState(
      ElementPath(kBootManagerObject, element::kBootSequence), u"Element", &readable);
  // A missing sequence and an unreadable one both come without a value; this flag tells them
  // apart. A missing one leaves the pending list empty, so no loader waits.
  if (!readable)
    return;
  std::vector<std::u16string> pending;
  if (sequence.value) {
    RegValue list(sequence.value->data.data(), uint32_t(sequence.value->data.size()));
    pending = list.Strings();
  }
  const OurObjects ours = FindOurObjects();
  std::vector<std::u16string> holders = ours.loaders;
  // Remnants are searched along with the loaders, since a suspension record may still sit in one
  // of them.
  holders.insert(holders.end(), ours.remnants.begin(), ours.remnants.end());
  for (const std::u16string& loader : holders) {
    const std::optional<char16_t> drive = ReadRecordedSuspension(loader);
    if (!drive)
      continue;
    bool waiting = false;
    // Case is ignored, so a differently spelled GUID still holds protection back.
    for (const std::u16string& entry : pending) waiting |= EqualsIgnoreCase(entry, loader);
    if (waiting)
      continue;
    std::u16string note;
    // The record goes only after a true answer, as it is what leads a later scan to the drive. The
    // deletion runs as an argument of LogStep, so the logged success is that of the deletion,
    // while the note tells what became of the protection.
    if (ResumeRecordedSuspension(*drive, note))
      LogStep(note + u"; record of the suspension in " + loader + u" cleared",
              DeleteRecordedSuspension(loader), u"the value could not be deleted");
    else
      LogLine(note);
  }
}

}  // namespace lwp
