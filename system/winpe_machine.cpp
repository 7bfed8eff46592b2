#include "system/winpe_machine.h"

#include "platform/platform.h"
#include "platform/system_services.h"
#include "system/system_environment.h"
#include "text/format.h"

namespace lwp {

StepResult CheckMachineStartsWinPe(const SystemEnvironment& env) {
  const uint16_t machine = Sys().system().NativeMachine();
  if (machine == win::IMAGE_FILE_MACHINE_AMD64_)
    return {};
  // An ARM64 PC runs this program emulated; neither its firmware nor its processor starts x64
  // code of its own.
  if (machine != win::IMAGE_FILE_MACHINE_I386_)
    return StepResult::Failed(Step::MachineNotX86);
  // 32-bit Windows was started by 32-bit UEFI, which cannot run the x64 boot manager files,
  // whatever the processor can do.
  if (env.firmwareIsUefi)
    return StepResult::Failed(Step::MachineUefi32Bit);
  // On BIOS the boot manager is 32-bit code and the WinPE's own loader switches the processor
  // into 64-bit mode, which it must have.
  if (!Sys().system().ProcessorHasLongMode())
    return StepResult::Failed(Step::MachineNoLongMode);
  return {};
}

std::u16string MachineName(uint16_t machine) {
  switch (machine) {
    case win::IMAGE_FILE_MACHINE_I386_:
      return u"x86";
    case win::IMAGE_FILE_MACHINE_AMD64_:
      return u"x64";
    case win::IMAGE_FILE_MACHINE_ARM64_:
      return u"ARM64";
  }
  return Format(u"machine 0x%04X", {unsigned(machine)});
}

}  // namespace lwp
