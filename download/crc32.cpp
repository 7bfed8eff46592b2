// Chooses the CRC-32 form for this processor.
#include "download/crc32.h"

namespace lwp {

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size) {
  if (Crc32Clmul256Available())
    return Crc32Clmul256(crc, data, size);
  if (Crc32ClmulAvailable())
    return Crc32Clmul(crc, data, size);
  return Crc32Slice16(crc, data, size);
}

}  // namespace lwp
