// A handle that passes every call to another one: the base for tests and fuzz targets that change
// a few answers of a real simulated handle.
#pragma once

#include <memory>
#include <utility>

#include "platform/files.h"
#include "platform/platform.h"

namespace lwp {

class ForwardingHandle : public Handle {
 public:
  explicit ForwardingHandle(std::unique_ptr<Handle> inner) : inner_(std::move(inner)) {}

  std::optional<uint32_t> ReadInto(uint8_t* buffer, uint32_t count) override {
    return inner_->ReadInto(buffer, count);
  }
  Opened<Handle> Reopen(uint32_t access, uint32_t share) override {
    return inner_->Reopen(access, share);
  }
  std::optional<uint32_t> Write(const uint8_t* data, uint32_t count) override {
    return inner_->Write(data, count);
  }
  bool SeekFromStart(int64_t offset) override { return inner_->SeekFromStart(offset); }
  bool SeekToEnd() override { return inner_->SeekToEnd(); }
  std::optional<uint64_t> Size() override { return inner_->Size(); }
  std::optional<StorageDeviceNumber> GetDeviceNumber() override {
    return inner_->GetDeviceNumber();
  }
  std::optional<std::vector<DiskExtent>> GetVolumeDiskExtents(uint32_t room) override {
    return inner_->GetVolumeDiskExtents(room);
  }
  std::optional<FsDeviceInformation> QueryFsDeviceInformation() override {
    return inner_->QueryFsDeviceInformation();
  }
  std::optional<std::vector<uint8_t>> QueryStorageDeviceDescriptor(uint32_t bufferBytes) override {
    return inner_->QueryStorageDeviceDescriptor(bufferBytes);
  }
  std::optional<uint64_t> GetDriveGeometryExDiskSize() override {
    return inner_->GetDriveGeometryExDiskSize();
  }
  std::optional<uint64_t> GetLengthInfo() override { return inner_->GetLengthInfo(); }
  std::optional<uint64_t> GetPartitionInfoLength() override {
    return inner_->GetPartitionInfoLength();
  }
  std::optional<uint64_t> GetPartitionInfoExLength() override {
    return inner_->GetPartitionInfoExLength();
  }
  std::optional<DiskGeometry> GetDriveGeometry() override { return inner_->GetDriveGeometry(); }
  bool UpdateProperties() override { return inner_->UpdateProperties(); }
  std::optional<DriveLayoutInformationEx> GetDriveLayoutEx(uint32_t bufferBytes) override {
    return inner_->GetDriveLayoutEx(bufferBytes);
  }
  std::optional<uint32_t> Attributes() override { return inner_->Attributes(); }
  std::optional<uint32_t> LinkCount() override { return inner_->LinkCount(); }
  std::optional<FileSecurity> GetSecurity() override { return inner_->GetSecurity(); }
  bool SetOwner(const std::u16string& sid) override { return inner_->SetOwner(sid); }
  bool SetAccessList(const FileSecurity& security) override {
    return inner_->SetAccessList(security);
  }
  bool DeleteOnClose() override { return inner_->DeleteOnClose(); }
  bool Flush() override { return inner_->Flush(); }

 protected:
  Handle& inner() { return *inner_; }

 private:
  std::unique_ptr<Handle> inner_;
};

}  // namespace lwp
