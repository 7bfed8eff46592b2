// The byte permutation in which both package manifests are stored and served.
//
// A manifest is read by replacing every stored byte b with ManifestScrambleTable[b]. Whatever
// publishes a manifest stores each plain byte p as the byte whose entry is p. The table is part
// of the published format: changing a single entry makes every manifest already on a server or
// on a user's disk unreadable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lwp {

extern const uint8_t ManifestScrambleTable[256];

// Replaces every byte in place by its table entry.
void DescrambleBytes(uint8_t* bytes, size_t count);

}  // namespace lwp
