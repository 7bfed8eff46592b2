// Whether a package file on disk is whole: its CRC-32 against the value its manifest states.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "download/handle_crc.h"

namespace lwp {

// The CRC-32 of the package file at `path`, opened as every package file is (OpenPackageFile,
// sharing read only: no one writes it while it is read); nothing when it does not exist, cannot
// be opened that way (a link, a folder, a file others could change) or cannot be read whole.
std::optional<uint32_t> FileCrc32(const std::u16string& path);

// True when the package file at `path` reads whole with the CRC-32 `expected`. Any other file
// there is deleted through DeletePackageFile (a link itself, never what it leads to; whether the
// deletion worked is not examined), so the caller fetches it again; a missing file or an empty
// path answers false and deletes nothing.
bool VerifyOrDelete(const std::u16string& path, uint32_t expected);

}  // namespace lwp
