// STORAGE_DEVICE_DESCRIPTOR, the answer of IOCTL_STORAGE_QUERY_PROPERTY for StorageDeviceProperty:
// a fixed part, then the vendor and product texts at the offsets it gives, all inside `size`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"
#include "system/little_endian.h"

namespace lwp {

// The first 8 bytes, enough to learn how large the whole descriptor is.
struct StorageDescriptorHeader {
  Le32 version;
  Le32 size;
};
static_assert(sizeof(StorageDescriptorHeader) == 8);

struct StorageDeviceDescriptor {
  Le32 version;
  Le32 size;
  uint8_t deviceType;
  uint8_t deviceTypeModifier;
  uint8_t removableMedia;
  uint8_t commandQueueing;
  Le32 vendorIdOffset;
  Le32 productIdOffset;
  Le32 productRevisionOffset;
  Le32 serialNumberOffset;
  Le32 busType;
  Le32 rawPropertiesLength;
  uint8_t rawDeviceProperties[4];  // one byte in the system's header, padded to 40
};
static_assert(sizeof(StorageDeviceDescriptor) == kStorageDeviceDescriptorBytes);
static_assert(offsetof(StorageDeviceDescriptor, size) == 4);
static_assert(offsetof(StorageDeviceDescriptor, vendorIdOffset) == 12);
static_assert(offsetof(StorageDeviceDescriptor, productIdOffset) == 16);
static_assert(offsetof(StorageDeviceDescriptor, busType) == 28);

}  // namespace lwp
