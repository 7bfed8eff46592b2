// Device handles: physical disks and volumes.
#include "platform/sim/sim_internal.h"

namespace lwp {

Opened<Handle> SimMachine::OpenDisk(const Location&, const std::u16string&, uint32_t) {
  return Fail<Handle>(win::ERROR_FILE_NOT_FOUND_);
}

Opened<Handle> SimMachine::OpenVolume(const Location&, const std::u16string&, uint32_t) {
  return Fail<Handle>(win::ERROR_FILE_NOT_FOUND_);
}

}  // namespace lwp
