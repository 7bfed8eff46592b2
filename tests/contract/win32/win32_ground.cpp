// The real side of the contract: the Windows platform under Wine (or Windows), with a fresh
// folder under %TEMP% and a fresh key under HKLM\SYSTEM per case, both removed afterwards, and
// the stand-in program built next to the test program.
#include <memory>

#include "platform/files.h"
#include "platform/registry.h"
#include "tests/contract/contract_ground.h"
#include "tests/win32/win32_test_support.h"

namespace lwp::contract {
namespace {

class Win32Ground : public Ground {
 public:
  Platform& Sys() override { return win32test::Win(); }
  const std::u16string& Folder() override { return folder_.path(); }
  const std::u16string& Key() override { return key_.path(); }
  bool UnderWine() override { return win32test::RunningUnderWine(); }
  WinError MakeJunction(const std::u16string& link, const std::u16string& target) override {
    if (Result<> made = Sys().files().CreateDirectory(link); !made)
      return made.error();
    return win32test::MakeJunction(link, target);
  }
  WinError MakeHive(const std::u16string& file) override {
    const std::u16string source = key_.path() + u"\\HiveSource";
    Result<std::unique_ptr<RegKey>> made =
        Sys().registry().RegCreateKeyEx(source, 0, win::KEY_ALL_ACCESS_);
    if (!made)
      return made.error();
    Result<> saved = Sys().registry().RegSaveKey(source, file);
    static_cast<void>((*made)->DeleteKey());  // scratch: the ground's key goes at the end anyway
    return saved.error();
  }
  std::u16string ChildProgram() override { return win32test::ProgramFolder() + u"\\stand_in.exe"; }

 private:
  win32test::ScratchFolder folder_;
  win32test::ScratchKey key_;
};

}  // namespace

std::unique_ptr<Ground> MakeGround() {
  return std::make_unique<Win32Ground>();
}

}  // namespace lwp::contract
