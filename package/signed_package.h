// The package as the publisher's statement covers it on this PC: the statement's local copy
// beside the local manifest, the local manifest read as the bytes the statement names, and each
// package file's size and SHA-256 at the moment of use.
//
// With no publisher key pinned in the build there is no cover: every function here then passes
// what it is given, as the program did before statements, and the run log says packages are not
// signed.
#pragma once

#include <optional>
#include <string>

#include "package/publisher_keys.h"
#include "package/statement_trust.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "system/step_result.h"

#include "package/manifest.h"

namespace lwp {

// Where the local copy of the statement lives: beside the local manifest, "localwinpe.sig".
std::u16string LocalStatementPath(const std::u16string& localManifestPath);

// A small package file read whole as a package file (OpenPackageFile, sharing `share`): nothing
// when it cannot be opened that way, is empty, larger than `maxBytes` (`tooLarge` then says so)
// or cannot be read.
std::optional<std::string> ReadSmallPackageFile(const std::u16string& path, uint32_t share,
                                                size_t maxBytes, bool* tooLarge = nullptr);

// The cover of the package whose local manifest is at `localManifestPath`: nothing (and
// success) when `keys` pins none; else the local statement, trusted against the HKLM record and
// this PC's clock. `unreadable` when there is none or it cannot be read (the local manifest is
// then not usable, as when it is missing: the refresh writes both), or the trust's failure.
StepResult LoadPackageCover(const std::u16string& localManifestPath, const PinnedKeys& keys,
                            std::optional<TrustedStatement>& cover, Step unreadable);

// The local manifest at `path` read whole as a package file and read (ReadManifest) from exactly
// the bytes checked: with a cover they must be the size and SHA-256 it names
// (StatementManifest), else only readable (`unreadable` answers the step to fail with).
StepResult LoadCoveredManifest(Manifest& manifest, const std::u16string& path, uint32_t share,
                               const std::optional<TrustedStatement>& cover, Step unreadable);

// The cover's entry for the package file at `path` (its name after the last '\'); null when the
// statement does not name it.
const StatementFile* CoveringFile(const TrustedStatement& cover, const std::u16string& path);

// The whole of `file` against `expected`: StatementFile when its size or SHA-256 differs,
// PackageRead when it cannot be read whole. With `crc`, the file's CRC-32 is taken in the same
// pass and must be `*crc` as well (PackageCrc), checked before the SHA-256.
StepResult CheckCoveredHandle(Handle& file, const FileDigest& expected,
                              const uint32_t* crc = nullptr);

}  // namespace lwp
