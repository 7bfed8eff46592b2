// The standard CRC-32 (zlib, Ethernet, PNG): reflected polynomial 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF, bytes taken least significant bit first. Check value over "123456789":
// 0xCBF43926.
//
// Every function takes the finished CRC of the bytes before (0 for none) and answers the
// finished CRC of those bytes followed by `data`, so a file can be checked block by block and
// the result equals one pass over all of its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lwp {

// The fastest form this processor runs. Reentrant; keeps no state between calls.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size);
// Which form that is ("clmul 512-bit", "slice-by-16"...), for the benchmark's report.
const char* Crc32UpdateForm();

// The forms behind it, kept callable for tests and the benchmark.

// One byte at a time through the 256-entry table: the reference.
uint32_t Crc32Bytewise(uint32_t crc, const uint8_t* data, size_t size);
// Sixteen bytes per step through sixteen derived tables: the form for processors without
// carry-less multiplication.
uint32_t Crc32Slice16(uint32_t crc, const uint8_t* data, size_t size);
// Carry-less multiplication folding (PCLMULQDQ with SSE4.1). Call only when
// Crc32ClmulAvailable() says so.
uint32_t Crc32Clmul(uint32_t crc, const uint8_t* data, size_t size);
// Whether this processor (and this build) can run Crc32Clmul.
bool Crc32ClmulAvailable();
// The same folding on wider registers, two or four chunks per instruction (VPCLMULQDQ with
// AVX2 or AVX-512). Call each only when its Available() says so.
uint32_t Crc32Clmul256(uint32_t crc, const uint8_t* data, size_t size);
bool Crc32Clmul256Available();
uint32_t Crc32Clmul512(uint32_t crc, const uint8_t* data, size_t size);
bool Crc32Clmul512Available();

// Joining the CRCs of two consecutive pieces, for pieces checked apart (on several threads) and
// joined in their order. Crc32ShiftFor(n) is what moves a CRC past n more bytes (x^(8n) modulo
// the polynomial); Crc32Combine(crc of A, crc of B, Crc32ShiftFor(length of B)) answers the CRC
// of A followed by B. One shift serves every piece of the same length.
uint32_t Crc32ShiftFor(uint64_t bytes);
uint32_t Crc32Combine(uint32_t first, uint32_t second, uint32_t shiftForSecond);

// The usual 256-entry table: entry n is the CRC register after shifting byte n through it.
const uint32_t* Crc32Table();

}  // namespace lwp
