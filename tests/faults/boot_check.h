// Whether a machine still starts after an install that may have failed at any step: what the
// boot manager reads first (its one-time boot sequence, default and display order) may name only
// entries that boot, each either untouched by the install or a whole WinPE entry whose image and
// RAM disk file are in place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/store_reader.h"

namespace lwp {

inline constexpr char kBootManager[] = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";

// What a WinPE entry written on this machine must hold.
struct WinPeExpectation {
  std::vector<uint8_t> locator;      // the 72 bytes naming the partition of the image
  std::optional<std::string> image;  // \WINPE\WINPE.WIM on that partition now (none: missing)
  std::optional<std::string> sdi;    // \WINPE\BOOT.SDI
  std::string wholeImage, wholeSdi;  // the package's files
};

// The problems of one WinPE entry (the loader `guid` and its options object); none when it boots.
std::vector<std::string> WinPeEntryProblems(const StoreFile& store, const std::string& guid,
                                            const WinPeExpectation& expected);

// The problems of the store after a run against the store before it; none when it starts.
std::vector<std::string> StartProblems(const StoreFile& before, const StoreFile& after,
                                       const WinPeExpectation& expected);

// The boot manager's list of entries (element 24000001, 24000002; 23000003 as a list of one).
std::vector<std::string> ListOf(const StoreFile& store, const char* element);

// The loader's 72-byte partition locator (offset 0x44 of its application device), if any.
std::optional<std::vector<uint8_t>> LocatorOf(const StoreFile& store, const std::string& guid);

}  // namespace lwp
