// Bytes for tests: package files that differ position by position, base64 for the machine
// descriptions' file contents, and host files read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/ascii.h"  // AsciiLower, for the tests that compare names

namespace lwp {

// `size` bytes that differ from position to position and from seed to seed, so a wrong offset,
// a cut transfer or a file copied over another shows.
std::string Pattern(size_t size, uint32_t seed);

// Standard base64 with padding, as a machine description's "base64" file content.
std::string Base64(const std::string& bytes);

// A file of this computer, whole ("" when it cannot be read).
std::string ReadText(const std::string& path);

}  // namespace lwp
