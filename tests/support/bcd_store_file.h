// BCD store files for tests: the real stores of the fixtures, edited on the host side with
// hivex before a machine loads them (tests/support/store_reader.h reads them back).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim_types.h"
#include "text/utf16_bytes.h"

namespace lwp {

// The fixture store tests/fixtures/bcd/<name>.
std::string FixtureStorePath(const std::string& name);

// Known objects of the fixture stores.
inline constexpr char16_t kBiosFixtureLoader[] = u"{1b67bffd-e290-11eb-8ffa-f459a0d9b879}";
inline constexpr char16_t kUefiFixtureLoader[] = u"{d65367c7-3fb7-11ec-8288-eab76d76405a}";

// Sets the value "Element" of an element key in a store file (keys made when missing).
bool SetStoreElement(const std::string& hostFile, const std::u16string& object,
                     const std::u16string& element, uint32_t type,
                     const std::vector<uint8_t>& data);
// Deletes an element key of a store file (and its value).
bool DeleteStoreElement(const std::string& hostFile, const std::u16string& object,
                        const std::u16string& element);

// The 88-byte partition device element (no options GUID, then the partition's locator) naming
// a partition of a simulated disk.
std::vector<uint8_t> PartitionDeviceElement(const SimDisk& disk, uint32_t partitionNumber);
// The 16-byte identifiers the store uses for a simulated disk and one of its partitions.
std::vector<uint8_t> DiskIdentifier(const SimDisk& disk);
std::vector<uint8_t> PartitionIdentifier(const SimDisk& disk, uint32_t partitionNumber);

// Rewrites a Windows loader's 11000001 and 21000001 elements to boot that partition.
bool PointLoaderAt(const std::string& hostFile, const std::u16string& loader, const SimDisk& disk,
                   uint32_t partitionNumber);

}  // namespace lwp
