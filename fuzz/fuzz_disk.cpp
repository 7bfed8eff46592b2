// The disk inventory's readers over a disk whose answers are the input (disk_answers.h): device
// type, storage device descriptor (bus type and model), drive layout and its entries, the disk
// identifier from the MBR or the GPT header, the boot sectors; then every lookup the rest of the
// program makes in what they recorded. The machine around the disk is a fresh one of the common
// shapes, so the volumes, letters and other disks are real.
#include <cstddef>
#include <cstdint>

#include "boot/winpe_entry.h"
#include "disk/disk_inventory.h"
#include "disk/system_disk.h"
#include "fuzz/disk_answers.h"
#include "fuzz/fuzz_machines.h"
#include "platform/files.h"

namespace {

constexpr char16_t kAnsweringDisk[] = u"\\\\.\\PhysicalDrive0";

// The machine's files, except that the answering disk opens as the input's disk.
class AnsweringFiles final : public lwp::SimFiles {
 public:
  AnsweringFiles(lwp::SimMachine& machine, const lwp::fuzz::DiskAnswers& answers)
      : SimFiles(machine), answers_(answers) {}

  lwp::Result<std::unique_ptr<lwp::Handle>> CreateFile(const std::u16string& path, uint32_t access,
                                                       uint32_t share, uint32_t disposition,
                                                       uint32_t flags) override {
    lwp::Result<std::unique_ptr<lwp::Handle>> opened =
        SimFiles::CreateFile(path, access, share, disposition, flags);
    if (opened && path == kAnsweringDisk)
      return std::unique_ptr<lwp::Handle>(lwp::fuzz::AnsweringDisk(std::move(*opened), answers_));
    return opened;
  }

 private:
  const lwp::fuzz::DiskAnswers& answers_;
};

class AnsweringMachine final : public lwp::SimMachine {
 public:
  explicit AnsweringMachine(const lwp::fuzz::DiskAnswers& answers) : files_(*this, answers) {}
  lwp::Files& files() override { return files_; }

 private:
  AnsweringFiles files_;
};

void LookEverywhere(const lwp::DiskInventory& inventory) {
  for (int32_t position = 0; position < inventory.diskCount; ++position) {
    const lwp::DiskRecord& disk = inventory.disks[position];
    lwp::Identifier16 diskId = inventory.DiskIdAt(position);
    inventory.DiskNumberOfDiskId(diskId);
    inventory.PartitionStyleOfDisk(disk.diskNumber);
    inventory.BootPartitionLetter(disk.diskNumber);
    inventory.WindowsPartitionLetter(disk.diskNumber);
    uint32_t slots = lwp::DiskInventory::ScannedSlots(disk);
    for (uint32_t slot = 0; slot < slots; ++slot) {
      const lwp::PartitionRecord& partition = disk.partitions[slot];
      lwp::Identifier16 id = inventory.PartitionIdAt(position, int32_t(slot));
      inventory.LetterOfPartitionId(disk.diskNumber, id);
      inventory.PartitionNumberOfPartitionId(disk.diskNumber, id);
      inventory.LetterOfPartitionNumber(disk.diskNumber, partition.partitionNumber);
      if (partition.letter) {
        inventory.FindPartitionByLetter(partition.letter);
        lwp::PartitionTargetOfLetter(inventory, partition.letter);
      }
    }
  }
  lwp::SystemDiskBootLetter(inventory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lwp::fuzz::FieldReader input(data, size);
  const auto& shapes = lwp::fuzz::CommonShapes();
  const lwp::fuzz::MachineShape& shape = shapes[input.Byte() % shapes.size()];
  lwp::fuzz::DiskAnswers answers = lwp::fuzz::ReadDiskAnswers(input);

  AnsweringMachine machine(answers);
  lwp::fuzz::BuildShape(machine, shape);
  lwp::ScopedPlatform scope(machine);
  std::unique_ptr<lwp::DiskInventory> inventory = lwp::DiskInventory::Build();
  LookEverywhere(*inventory);
  // Removes the temporary letters the inventory defined, while the machine is still there.
  inventory.reset();
  return 0;
}
