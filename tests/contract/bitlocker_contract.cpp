// BitLocker's WMI class as the platform answers it. No case ever suspends or resumes a real
// volume: the changes are asked of drives that hold none. Wine has no BitLocker namespace; there
// every well-named drive answers WBEM_E_INVALID_NAMESPACE, as an edition of Windows without
// BitLocker does, and the program then goes by the partition's mark.
#include "platform/storage.h"
#include "tests/contract/contract_ground.h"

namespace lwp::contract {
namespace {

using ContractBitLocker = Contract;

// A letter no drive of the ground uses; 0 when all are taken.
char16_t FreeLetter(Platform& sys) {
  const std::optional<std::vector<std::u16string>> roots =
      sys.storage().GetLogicalDriveStrings(512);
  for (char16_t letter = u'Z'; roots && letter >= u'D'; --letter) {
    bool used = false;
    for (const std::u16string& root : *roots) used |= !root.empty() && root[0] == letter;
    if (!used)
      return letter;
  }
  return 0;
}

// The drive goes into a WMI query: anything but one letter and a colon is refused before any
// query is made, on every system.
TEST_F(ContractBitLocker, ADriveIsNamedByOneLetterAndAColonOnly) {
  for (const char16_t* drive : {u"", u"C", u"C:\\", u"1:", u"C:' OR DriveLetter <> '"}) {
    SCOPED_TRACE(std::string(drive, drive + std::char_traits<char16_t>::length(drive)));
    EXPECT_FALSE(Sys().storage().QueryVolumeProtection(drive));
    EXPECT_EQ(win::WBEM_E_INVALID_PARAMETER_, Sys().LastError());
    EXPECT_EQ(win::WBEM_E_INVALID_PARAMETER_, Sys().storage().SuspendVolumeProtection(drive, 1));
    EXPECT_EQ(win::WBEM_E_INVALID_PARAMETER_, Sys().storage().ResumeVolumeProtection(drive));
  }
}

// A letter that holds no volume is no encryptable volume: nothing is suspended or resumed.
// Under Wine the namespace itself is missing.
TEST_F(ContractBitLocker, ADriveWithoutAVolumeIsNotFound) {
  const char16_t letter = FreeLetter(Sys());
  if (!letter)
    GTEST_SKIP() << "every drive letter is in use";
  const std::u16string drive = {letter, u':'};
  const WinError expected = UnderWine() ? win::WBEM_E_INVALID_NAMESPACE_ : win::WBEM_E_NOT_FOUND_;
  EXPECT_FALSE(Sys().storage().QueryVolumeProtection(drive));
  EXPECT_EQ(expected, Sys().LastError());
  EXPECT_EQ(expected, Sys().storage().SuspendVolumeProtection(drive, 1));
  EXPECT_EQ(expected, Sys().storage().ResumeVolumeProtection(drive));
}

// The drive of the ground's folder: Wine answers that it has no BitLocker; Windows (and the
// simulation of a volume with BitLocker's namespace) a status of 0, 1 or 2, or that the volume
// is no encryptable one (the simulated ground's volumes lie on no disk).
TEST_F(ContractBitLocker, TheSystemDrivesProtectionIsReadOrTheNamespaceIsMissing) {
  const std::u16string drive = ground().Folder().substr(0, 2);
  const std::optional<VolumeProtection> answer = Sys().storage().QueryVolumeProtection(drive);
  if (UnderWine()) {
    EXPECT_FALSE(answer);
    EXPECT_EQ(win::WBEM_E_INVALID_NAMESPACE_, Sys().LastError());
    return;
  }
  if (answer)
    EXPECT_LE(answer->status, 2u);
  else
    EXPECT_TRUE(Sys().LastError() == win::WBEM_E_NOT_FOUND_ ||
                Sys().LastError() == win::WBEM_E_ACCESS_DENIED_)
        << std::hex << Sys().LastError();
}

}  // namespace
}  // namespace lwp::contract
