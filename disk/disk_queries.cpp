#include "disk/disk_queries.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "disk/disk_inventory.h"
#include "disk/gpt_header.h"
#include "disk/storage_descriptor.h"
#include "platform/files.h"
#include "system/code_page.h"
#include "system/little_endian.h"

namespace lwp {

namespace {

constexpr uint32_t kModelBufferBytes = 4096;

bool IsDiskDeviceType(uint32_t type) {
  return type == win::FILE_DEVICE_DISK_ || type == win::FILE_DEVICE_DISK_FILE_SYSTEM_;
}

// Reads one 512-byte sector at `offset` into the inventory's sector buffer (zeroed first).
bool ReadSector(DiskInventory& inventory, Handle& disk, int64_t offset) {
  std::memset(inventory.sectorBuffer, 0, sizeof inventory.sectorBuffer);
  if (!disk.SeekFromStart(offset))
    return false;
  auto bytes = disk.Read(sizeof inventory.sectorBuffer);
  // Raw disk reads are whole sectors or nothing; a short answer is no sector.
  if (!bytes || bytes->size() < sizeof inventory.sectorBuffer)
    return false;
  std::memcpy(inventory.sectorBuffer, bytes->data(), sizeof inventory.sectorBuffer);
  return true;
}

}  // namespace

uint32_t ClassifyDevice(Handle& device) {
  auto info = device.QueryFsDeviceInformation();
  if (!info)
    return win::DRIVE_UNKNOWN_;
  if (info->characteristics & win::FILE_REMOTE_DEVICE_)
    return win::DRIVE_REMOTE_;
  switch (info->deviceType) {
    case win::FILE_DEVICE_CD_ROM_:
    case win::FILE_DEVICE_CD_ROM_FILE_SYSTEM_:
      return win::DRIVE_CDROM_;
    case win::FILE_DEVICE_NETWORK_:
    case win::FILE_DEVICE_NETWORK_FILE_SYSTEM_:
      return win::DRIVE_REMOTE_;
    case win::FILE_DEVICE_VIRTUAL_DISK_:
      return win::DRIVE_RAMDISK_;
    default:
      break;
  }
  if (IsDiskDeviceType(info->deviceType)) {
    if (info->characteristics & (win::FILE_REMOVABLE_MEDIA_ | win::FILE_FLOPPY_DISKETTE_))
      return win::DRIVE_REMOVABLE_;
    return win::DRIVE_FIXED_;
  }
  return win::DRIVE_UNKNOWN_;
}

uint32_t QueryBusType(Handle& disk) {
  if (!disk.GetLengthInfo())
    return win::BusTypeUnknown;
  auto headerAnswer = disk.QueryStorageDeviceDescriptor(sizeof(StorageDescriptorHeader));
  if (!headerAnswer)
    return win::BusTypeUnknown;
  auto header = ReadPacked<StorageDescriptorHeader>(headerAnswer->data(), headerAnswer->size());
  if (!header || header->size < kStorageDeviceDescriptorBytes)
    return win::BusTypeUnknown;
  auto answer = disk.QueryStorageDeviceDescriptor(header->size);
  if (!answer || answer->size() < offsetof(StorageDeviceDescriptor, busType) + sizeof(Le32))
    return win::BusTypeUnknown;
  // A short answer still carries the bus type; the fields past it read as zero.
  StorageDeviceDescriptor descriptor{};
  std::memcpy(&descriptor, answer->data(), std::min(answer->size(), sizeof descriptor));
  return descriptor.busType;
}

uint64_t QueryDiskSize(Handle& disk) {
  if (auto size = disk.GetDriveGeometryExDiskSize())
    return *size;
  if (auto size = disk.GetLengthInfo())
    return *size;
  if (auto size = disk.GetPartitionInfoLength())
    return *size;
  if (auto size = disk.GetPartitionInfoExLength())
    return *size;
  if (auto geometry = disk.GetDriveGeometry()) {
    return uint64_t(geometry->cylinders) * geometry->tracksPerCylinder * geometry->sectorsPerTrack *
           geometry->bytesPerSector;
  }
  return 0;
}

void QueryModel(Handle& disk, char16_t (&model)[40]) {
  auto answer = disk.QueryStorageDeviceDescriptor(kModelBufferBytes);
  if (!answer)
    return;
  std::vector<uint8_t> buffer(kModelBufferBytes, 0);
  // An empty answer has no data pointer to copy from; copy_n takes the count alone.
  std::copy_n(answer->begin(), std::min<size_t>(answer->size(), buffer.size()), buffer.begin());

  const StorageDeviceDescriptor descriptor =
      *ReadPacked<StorageDeviceDescriptor>(buffer.data(), buffer.size());
  const uint32_t size = descriptor.size;
  auto usable = [size](uint32_t offset) {
    return offset >= kStorageDeviceDescriptorBytes && offset < size;
  };
  const uint32_t vendor = descriptor.vendorIdOffset;
  const uint32_t product = descriptor.productIdOffset;
  uint32_t offset = usable(vendor) ? vendor : usable(product) ? product : 0;
  if (offset == 0)
    return;

  // The descriptor may report more than the buffer holds; never copy from past its end.
  uint8_t field[kIdentifierFieldBytes + 1] = {};
  if (offset < buffer.size()) {
    size_t count = std::min<size_t>(kIdentifierFieldBytes, buffer.size() - offset);
    std::memcpy(field, &buffer[offset], count);
  }
  TrimIdentifier(field);
  auto wide = AnsiToWide(reinterpret_cast<const char*>(field));
  if (!wide)
    return;
  size_t units = std::min(wide->size(), std::size(model) - 1);
  std::memcpy(model, wide->data(), units * sizeof(char16_t));
  model[units] = 0;
}

void TrimIdentifier(uint8_t* field) {
  constexpr size_t n = kIdentifierFieldBytes;
  // Vendor and product strings sit NUL-separated in the descriptor; joining them with spaces
  // makes "ATA" + "Samsung..." one readable model text.
  for (size_t i = 0; i < n - 1; ++i) {
    if (field[i] == 0)
      field[i] = ' ';
  }
  for (size_t shifts = 0; shifts < n && field[0] == ' '; ++shifts) {
    std::memmove(field, field + 1, n - 1);
    field[n - 1] = 0;
  }
  for (size_t i = n; i-- > 0;) {
    if (field[i] == 0)
      continue;
    if (field[i] != ' ')
      break;
    field[i] = 0;
  }
}

Identifier16 ReadDiskIdentifier(DiskInventory& inventory, Handle& disk, uint32_t partitionStyle) {
  Identifier16 id = {};
  const uint8_t* sector = inventory.sectorBuffer;
  if (partitionStyle == win::PARTITION_STYLE_MBR_) {
    if (!ReadSector(inventory, disk, 0))
      return id;
    std::memcpy(id.data(), sector + 0x1B8, 4);  // the MBR disk signature
  } else if (partitionStyle == win::PARTITION_STYLE_GPT_) {
    // The GPT header of a disk with 512-byte sectors sits in LBA 1.
    if (!ReadSector(inventory, disk, 512))
      return id;
    const GptHeader header = *ReadPacked<GptHeader>(sector, sizeof inventory.sectorBuffer);
    if (IsAcceptedGptHeader(header))
      id = header.diskGuid;
  }
  return id;
}

}  // namespace lwp
