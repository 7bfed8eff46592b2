// The simulated side of the contract: a fresh machine per case, with two NTFS volumes, an
// elevated administrator's token and the stand-in child program.
#include <memory>

#include "platform/files.h"
#include "platform/sim/boot_editor.h"
#include "platform/sim/sim_machine.h"
#include "tests/contract/contract_ground.h"
#include "tests/support/sim_disks.h"

namespace lwp::contract {
namespace {

constexpr char16_t kFolder[] = u"C:\\Scratch";
constexpr char16_t kKey[] = u"SYSTEM\\LocalWinPeTests\\Scratch";
constexpr char16_t kChild[] = u"C:\\Programs\\stand_in.exe";

// What the stand-in program does on Windows, through the machine's own calls.
uint32_t StandIn(SimMachine& machine, const SimProcessRun& run) {
  std::vector<std::u16string> words = SplitCommandLine(run.commandLine);
  if (words.size() < 3)
    return 2;
  std::string argv0;
  for (char16_t c : words[0]) argv0.push_back(char(c));
  const std::string marker =
      "flags=1 show=" + std::to_string(run.showWindow) + " argv0=" + argv0;  // STARTF_USESHOWWINDOW
  Result<std::unique_ptr<Handle>> file = machine.files().CreateFile(
      words[1], win::GENERIC_WRITE_, 0, win::CREATE_ALWAYS_, win::FILE_ATTRIBUTE_NORMAL_);
  if (!file)
    return 3;
  Result<uint32_t> written =
      (*file)->Write(reinterpret_cast<const uint8_t*>(marker.data()), uint32_t(marker.size()));
  return written ? 7 : 4;
}

class SimGround : public Ground {
 public:
  SimGround() {
    AddPlainVolumes(machine_);
    EXPECT_TRUE(machine_.MakeFolders(folder_));
    EXPECT_TRUE(machine_.CreateRegKey(key_));
    EXPECT_TRUE(machine_.PutFile(kChild, "MZ"));
    machine_.RegisterProgram(kChild, StandIn);
  }
  Platform& Sys() override { return machine_; }
  const std::u16string& Folder() override { return folder_; }
  const std::u16string& Key() override { return key_; }
  bool UnderWine() override { return false; }
  WinError MakeJunction(const std::u16string& link, const std::u16string& target) override {
    return machine_.PutLink(link, target, true) ? 0 : win::ERROR_ACCESS_DENIED_;
  }
  WinError MakeHive(const std::u16string& file) override {
    // The sim saves only what was loaded from a hive file: the new one starts from a small hive.
    return machine_.CopyHostFile(file, LWP_CONTRACT_HIVE) ? 0 : win::ERROR_PATH_NOT_FOUND_;
  }
  std::u16string ChildProgram() override { return kChild; }

 private:
  SimMachine machine_;
  std::u16string folder_ = kFolder;
  std::u16string key_ = kKey;
};

}  // namespace

std::unique_ptr<Ground> MakeGround() {
  return std::make_unique<SimGround>();
}

}  // namespace lwp::contract
