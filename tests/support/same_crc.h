// Bytes that pass a CRC-32 check for other bytes: what a file made to fool the CRC looks like.
// Header-only, so the support library needs no package layer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "package/crc32.h"

namespace lwp {

// `original` (at least 4100 bytes) with byte 100 changed and bytes 4096..4099 chosen so the
// CRC-32 comes back. The CRC of a change is linear in it, so the four bytes solve 32 equations.
inline std::string SameCrcOtherBytes(const std::string& original) {
  auto crc = [](const std::string& b) {
    return Crc32Update(0, reinterpret_cast<const uint8_t*>(b.data()), b.size());
  };
  const size_t window = 4096;
  const std::string zeros(original.size(), '\0');
  const uint32_t zeroCrc = crc(zeros);
  auto effect = [&](size_t at, uint8_t bit) {
    std::string delta = zeros;
    delta[at] = char(bit);
    return crc(delta) ^ zeroCrc;
  };
  // Gaussian elimination over the window's 32 bits, each row the effect of one bit and the bits
  // that make it.
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  for (uint32_t bit = 0; bit < 32; ++bit)
    rows.push_back({effect(window + bit / 8, uint8_t(1u << (bit % 8))), 1u << bit});
  uint32_t want = effect(100, 0x01), chosen = 0;
  size_t row = 0;
  for (int pivot = 31; pivot >= 0; --pivot) {
    size_t found = row;
    while (found < rows.size() && !(rows[found].first >> pivot & 1)) ++found;
    if (found == rows.size())
      continue;
    std::swap(rows[row], rows[found]);
    for (size_t other = 0; other < rows.size(); ++other)
      if (other != row && (rows[other].first >> pivot & 1)) {
        rows[other].first ^= rows[row].first;
        rows[other].second ^= rows[row].second;
      }
    if (want >> pivot & 1) {
      want ^= rows[row].first;
      chosen ^= rows[row].second;
    }
    ++row;
  }
  std::string forged = original;
  forged[100] = char(forged[100] ^ 0x01);
  for (uint32_t bit = 0; bit < 32; ++bit)
    if (chosen >> bit & 1)
      forged[window + bit / 8] = char(forged[window + bit / 8] ^ (1u << (bit % 8)));
  return forged;
}

}  // namespace lwp
