// The GUID value type. Plain data with no Windows call behind it, so text/ can format it and every
// layer can hold one.
#pragma once

#include <cstdint>
#include <cstring>

namespace lwp {

// A GUID as Windows holds it in memory: Data1, Data2, Data3 little-endian, Data4 in order.
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};

  bool IsZero() const {
    static const uint8_t zero[16] = {};
    uint8_t bytes[16];
    ToBytes(bytes);
    return std::memcmp(bytes, zero, 16) == 0;
  }
  // The 16 bytes of the Windows GUID layout (x86 memory order).
  void ToBytes(uint8_t out[16]) const {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(data1 >> (8 * i));
    out[4] = uint8_t(data2);
    out[5] = uint8_t(data2 >> 8);
    out[6] = uint8_t(data3);
    out[7] = uint8_t(data3 >> 8);
    std::memcpy(out + 8, data4, 8);
  }
  static Guid FromBytes(const uint8_t in[16]) {
    Guid g;
    g.data1 =
        uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
    g.data2 = uint16_t(in[4] | in[5] << 8);
    g.data3 = uint16_t(in[6] | in[7] << 8);
    std::memcpy(g.data4, in + 8, 8);
    return g;
  }
  friend bool operator==(const Guid& a, const Guid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, 8) == 0;
  }
};
static_assert(sizeof(Guid) == 16);

}  // namespace lwp
