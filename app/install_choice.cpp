/*
 * Works out the disk, partitions and system name to preselect, from the inventory, the environment
 * and the registry. The choice is filled in stages, and the first stage that finds nothing returns
 * what is there so far. The install checks read those gaps: a false flag or an empty text tells
 * them which stage failed.
 */
#include "app/install_choice.h"

#include "app/combo_texts.h"
#include "disk/disk_inventory.h"
#include "system/drive_letters.h"
#include "system/registry.h"
#include "system/system_environment.h"

namespace lwp {

namespace {

constexpr char16_t kCurrentVersionKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::u16string PartitionText(const DiskInventory& inventory, char16_t letter) {
  const PartitionRecord* partition = inventory.FindPartitionByLetter(letter);
  return partition ? PartitionItemText(*partition) : UnknownPartitionItemText(letter);
}

}  // namespace

InstallChoice ChooseForDisk(const SystemEnvironment& env, const DiskInventory& inventory,
                            int32_t diskNumber) {
  InstallChoice choice;
  const DiskRecord* disk = diskNumber < 0 ? nullptr : inventory.DiskByNumber(diskNumber);
  if (!disk)
    return choice;
  choice.diskFound = true;
  choice.diskText = DiskItemText(*disk, env.firmwareIsUefi);

  choice.bootLetter = inventory.BootPartitionLetter(diskNumber);
  if (choice.bootLetter == 0)
    return choice;
  choice.systemLetter = inventory.WindowsPartitionLetter(diskNumber);
  // Without a Windows partition on this disk, the running Windows' drive stands in, which may lie
  // on another disk.
  if (choice.systemLetter == 0)
    choice.systemLetter = env.windowsDrive;
  if (choice.systemLetter == 0)
    return choice;
  // On this return both letters are already set, so callers must go by partitionsFound and not by
  // the letters.
  if (!IsFixedDriveLetter(choice.bootLetter) || !IsFixedDriveLetter(choice.systemLetter))
    return choice;
  choice.partitionsFound = true;
  choice.systemText = PartitionText(inventory, choice.systemLetter);
  choice.bootText = PartitionText(inventory, choice.bootLetter);

  std::optional<RegValue> productName = HklmReadValue(kCurrentVersionKey, u"ProductName");
  // Leaves osLabel empty with the partitions already filled in, which the install checks report as
  // no system found.
  if (!productName)
    return choice;
  choice.osLabel =
      OsLabelText(productName->text(), env.windowsMajor(), env.windowsMinor(), env.windowsBuild());
  return choice;
}

}  // namespace lwp
