// The readers of the BCD store's element data and display order, over a store given as the
// input (bcd_records.h) on a fresh machine of one of the common shapes: the search for the
// program's WinPE entry (display order, then every object), the Windows loader's partition, the
// installation record, and the display order extended by a new entry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "boot/bcd_store.h"
#include "boot/boot_scan.h"
#include "boot/winpe_entry.h"
#include "disk/disk_inventory.h"
#include "fuzz/bcd_records.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_machines.h"
#include "system/system_environment.h"

namespace {

// Objects looked at one by one; a store with more is still searched whole by the first reader.
constexpr size_t kObjectsChecked = 64;
constexpr char16_t kNewEntry[] = u"{2c3e5f70-8a9b-4cde-8f01-23456789abcd}";

// The files the readers look for: the Windows loaders and the WinPE image.
void PutBootFiles(lwp::SimMachine& machine, char16_t windows) {
  for (const char16_t* file : {u":\\Windows\\System32\\winload.efi",
                               u":\\Windows\\System32\\winload.exe", u":\\WINPE\\WINPE.WIM"})
    machine.PutFile(std::u16string(1, windows) + file, "MZ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lwp::fuzz::FieldReader input(data, size);
  const auto& shapes = lwp::fuzz::CommonShapes();
  const lwp::fuzz::MachineShape& shape = shapes[input.Byte() % shapes.size()];

  lwp::SimMachine machine;
  lwp::fuzz::BuildShape(machine, shape);
  PutBootFiles(machine, lwp::fuzz::WindowsLetter(shape));
  lwp::fuzz::PutStoreRecords(input, machine);
  lwp::ScopedPlatform scope(machine);
  lwp::SystemEnvironment env;
  env.firmwareIsUefi = shape.uefi;
  env.windowsDrive = lwp::fuzz::WindowsLetter(shape);
  std::unique_ptr<lwp::DiskInventory> inventory = lwp::DiskInventory::Build();

  lwp::FindWinPeEntry(*inventory);
  std::vector<std::u16string> objects;
  lwp::FindBcdObject([&objects](const std::u16string& guid) {
    objects.push_back(guid);
    return false;
  });
  for (size_t i = 0; i < objects.size() && i < kObjectsChecked; ++i) {
    int32_t disk = -1;
    lwp::FindWindowsLoaderPartition(env, *inventory, objects[i], &disk);
    lwp::CheckInstallRecord(*inventory, objects[i]);
  }
  lwp::EnsureInDisplayOrder(kNewEntry);

  // The inventory's temporary letters go before the machine does.
  inventory.reset();
  return 0;
}
