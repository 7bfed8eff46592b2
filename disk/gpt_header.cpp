/*
 * Compares three fixed fields exactly, so a header that declares any other size is refused too.
 */
#include "disk/gpt_header.h"

#include <cstring>

namespace lwp {

bool IsAcceptedGptHeader(const GptHeader& header) {
  return std::memcmp(header.signature, kGptSignature, sizeof kGptSignature) == 0 &&
         header.revision == kGptRevision1 && header.headerSize == kGptHeaderBytes;
}

}  // namespace lwp
