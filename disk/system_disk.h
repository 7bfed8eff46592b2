// The disk that holds the running Windows, and the boot partition on it.
#pragma once

#include <cstdint>

namespace lwp {

class DiskInventory;

// The disk number of the running Windows drive, or -1 (also for a volume spread over disks).
int32_t SystemDiskNumber();
// The letter of the first boot candidate on the Windows disk when that letter names a present
// drive; 0 otherwise (later candidates are not tried).
char16_t SystemDiskBootLetter(const DiskInventory& inventory);

}  // namespace lwp
