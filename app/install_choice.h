// What the main window shows and preselects: the disk of the running Windows, its boot and
// system partitions and the running system's name. The window fills its combos from it, and an
// install without windows takes the very same choice.
#pragma once

#include <cstdint>
#include <string>

#include "system/system_environment.h"

namespace lwp {

class DiskInventory;

struct InstallChoice {
  bool diskFound = false;   // the disk combo has its item
  std::u16string diskText;  // "HD0:... (465GB) UEFI+GPT"
  char16_t bootLetter = 0;
  char16_t systemLetter = 0;
  bool partitionsFound = false;  // both partition combos have their item
  std::u16string systemText;     // "3:本地磁盘(C:\)(465.13GB)NTFS"
  std::u16string bootText;
  std::u16string osLabel;  // "Windows 10 Pro 10.0 19045"; empty when unreadable
};

// The choice for the disk numbered `diskNumber` (the running Windows' disk at start-up); an
// empty choice for -1 or a disk the inventory does not hold.
InstallChoice ChooseForDisk(const SystemEnvironment& env, const DiskInventory& inventory,
                            int32_t diskNumber);

}  // namespace lwp
