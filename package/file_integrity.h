// Whether a package file on disk is whole: its CRC-32 against the value its manifest states.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "package/handle_crc.h"
#include "package/sha256.h"

namespace lwp {

// The CRC-32 of the package file at `path`, opened as every package file is (OpenPackageFile,
// sharing read only: no one writes it while it is read); nothing when it does not exist, cannot
// be opened that way (a link, a folder, a file others could change) or cannot be read whole.
std::optional<uint32_t> FileCrc32(const std::u16string& path);

// What a package file on disk is to its manifest entry. A file another program holds so that it
// cannot be read is neither good nor bad: it must not be deleted or overwritten for it.
enum class FileCheck {
  Missing,  // nothing under the name (or only what the package-file opener removes)
  Matches,  // reads whole with the entry's CRC-32
  Differs,  // anything else that can be looked at: another CRC, unreadable, not ours
  InUse,    // another program holds it (a sharing violation), after kInUseTries tries
};
inline constexpr int kInUseTries = 5;  // a second apart

// The package file at `path` against the CRC-32 `expected`, deleting nothing. With `digest` (a
// signed package's file), it must also have that size and SHA-256, taken in the same read.
FileCheck CheckFileAgainst(const std::u16string& path, uint32_t expected,
                           const FileDigest* digest = nullptr);

// True when the package file at `path` reads whole with the CRC-32 `expected`. Any other file
// there is deleted through DeletePackageFile (a link itself, never what it leads to; whether the
// deletion worked is not examined), so the caller fetches it again; a missing file or an empty
// path answers false and deletes nothing.
bool VerifyOrDelete(const std::u16string& path, uint32_t expected);

}  // namespace lwp
