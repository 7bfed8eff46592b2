// The firmware's variables as the platform answers them. No case writes a variable any firmware
// reads: the one change asked for is the deletion of a variable in a namespace of our own, which
// no firmware holds. A process holds SeSystemEnvironmentPrivilege disabled until it enables it,
// and the cases never do, so Windows refuses both calls; Wine has no firmware variables at all
// and answers as Windows on a PC started by BIOS. The program reads either answer as "this PC
// cannot be asked" (boot/firmware_boot_next.h).
#include "platform/firmware.h"
#include "tests/contract/contract_ground.h"

namespace lwp::contract {
namespace {

using ContractFirmware = Contract;

constexpr char16_t kOwnNamespace[] = u"{5C1E0B7A-3D52-4F0E-9B8E-6A1D2C3B4E5F}";

void ExpectRefusedAsNoUefiOrNoPrivilege(WinError error, bool underWine) {
  if (underWine)
    EXPECT_EQ(win::ERROR_INVALID_FUNCTION_, error);
  else
    EXPECT_TRUE(error == win::ERROR_PRIVILEGE_NOT_HELD_ || error == win::ERROR_INVALID_FUNCTION_)
        << error;
}

TEST_F(ContractFirmware, VariablesAreRefusedWithoutThePrivilegeOrTheFirmware) {
  Result<std::vector<uint8_t>> read =
      Sys().firmware().ReadFirmwareVariable(u"BootOrder", win::EFI_GLOBAL_VARIABLE_);
  EXPECT_FALSE(read);
  ExpectRefusedAsNoUefiOrNoPrivilege(read.error(), UnderWine());

  Result<> written = Sys().firmware().WriteFirmwareVariable(u"LwpContractCase", kOwnNamespace, {});
  EXPECT_FALSE(written);
  ExpectRefusedAsNoUefiOrNoPrivilege(written.error(), UnderWine());
}

}  // namespace
}  // namespace lwp::contract
