// Chooses the CRC-32 form for this processor, once.
#include "package/crc32.h"

namespace lwp {

namespace {

struct Chosen {
  const char* name;
  uint32_t (*function)(uint32_t, const uint8_t*, size_t);
};

// The static is filled on the first call, which C++ makes thread-safe; later calls reuse the same
// choice.
const Chosen& ChosenForm() {
  static const Chosen chosen = []() -> Chosen {
    // The first form that reports itself available wins, so a narrower one tested earlier would
    // hide the wider ones.
    if (Crc32Clmul512Available())
      return {"clmul 512-bit", Crc32Clmul512};
    if (Crc32Clmul256Available())
      return {"clmul 256-bit", Crc32Clmul256};
    if (Crc32ClmulAvailable())
      return {"clmul 128-bit", Crc32Clmul};
    return {"slice-by-16", Crc32Slice16};
  }();
  return chosen;
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size) {
  return ChosenForm().function(crc, data, size);
}

const char* Crc32UpdateForm() {
  return ChosenForm().name;
}

}  // namespace lwp
