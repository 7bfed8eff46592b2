#include "system/path_table.h"

#include <cstring>

namespace lwp {

namespace {

constexpr int kSlotCount = static_cast<int>(PathSlot::Count);

// The templates in slot order. The placeholder's case carries no meaning.
constexpr const char16_t* kTemplates[kSlotCount] = {
    u"X:\\Windows\\System32\\bcdedit.exe",
    u"X:\\EFI\\Microsoft\\Boot\\BCD",
    u"X:\\Boot\\BCD",
    u"X:\\windows\\system32\\winload.EFI",
    u"X:\\windows\\system32\\winload.exe",
    u"X:\\windows\\system32\\ntoskrnl.exe",
    u"X:\\windows\\system32\\ntdll.dll",
    u"X:\\windows\\system32\\config\\SYSTEM",
    u"X:\\Brackwell\\WINPE",
    u"X:\\WINPE\\localwinpe.xml",
    u"x:\\WINPE\\bootmgr.efi",
    u"x:\\WINPE\\bootmgfw.efi",
};

struct Table {
  char16_t slots[kSlotCount][kMaxPath];
  Table() { Fill(); }
  void Fill() {
    for (int i = 0; i < kSlotCount; ++i) {
      std::memset(slots[i], 0, sizeof slots[i]);
      for (size_t j = 0; kTemplates[i][j] && j + 1 < kMaxPath; ++j) slots[i][j] = kTemplates[i][j];
    }
  }
};

Table& TheTable() {
  static Table table;
  return table;
}

bool Valid(PathSlot slot) {
  int i = static_cast<int>(slot);
  return i >= 0 && i < kSlotCount;
}

}  // namespace

void SetPathDrive(PathSlot slot, char16_t letter) {
  if (Valid(slot))
    TheTable().slots[static_cast<int>(slot)][0] = letter;
}

const char16_t* PathOf(PathSlot slot) {
  return Valid(slot) ? TheTable().slots[static_cast<int>(slot)] : u"";
}

std::u16string CopyPath(PathSlot slot) {
  return std::u16string(PathOf(slot));
}

std::u16string PathOnDrive(PathSlot slot, char16_t letter) {
  std::u16string path = CopyPath(slot);
  if (!path.empty())
    path[0] = letter;
  return path;
}

void ResetPathTable() {
  TheTable().Fill();
}

}  // namespace lwp
