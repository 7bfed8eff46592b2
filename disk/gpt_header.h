// The GPT header in LBA 1 of a GPT disk, as far as its fixed 92 bytes go. Only the disk GUID is
// used; the rest is named so the header reads as the format it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/identifier16.h"
#include "system/little_endian.h"

namespace lwp {

inline constexpr uint8_t kGptSignature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
inline constexpr uint32_t kGptRevision1 = 0x00010000;
inline constexpr uint32_t kGptHeaderBytes = 92;

struct GptHeader {
  uint8_t signature[8];
  Le32 revision;
  Le32 headerSize;
  Le32 headerCrc32;
  Le32 reserved;
  Le64 currentLba;
  Le64 backupLba;
  Le64 firstUsableLba;
  Le64 lastUsableLba;
  Identifier16 diskGuid;  // in its memory layout, as the store names the disk
  Le64 partitionEntriesLba;
  Le32 partitionEntryCount;
  Le32 partitionEntryBytes;
  Le32 partitionEntriesCrc32;
};
static_assert(sizeof(GptHeader) == kGptHeaderBytes);
static_assert(offsetof(GptHeader, revision) == 8);
static_assert(offsetof(GptHeader, headerSize) == 12);
static_assert(offsetof(GptHeader, diskGuid) == 56);
static_assert(offsetof(GptHeader, partitionEntriesCrc32) == 88);

// The signature, revision 1.0 and a 92-byte header: the only headers whose GUID is trusted.
bool IsAcceptedGptHeader(const GptHeader& header);

}  // namespace lwp
