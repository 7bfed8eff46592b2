// A handle that passes every call to another one: the base for tests and fuzz targets that change
// a few answers of a real simulated handle.
#pragma once

#include <memory>
#include <utility>

#include "platform/files.h"
#include "platform/platform.h"

namespace lwp {

// Each override hands its arguments on unchanged and returns the inner handle's result as it came,
// errors included. A derived class overrides just the calls whose answers it wants to change. The
// wrapper keeps no state besides the inner handle. A call added to Handle needs a forwarding
// override here too, or the wrapper would not pass it on.
class ForwardingHandle : public Handle {
 public:
  // Takes ownership of the handle, which must not be null: the calls below use it without a check.
  explicit ForwardingHandle(std::unique_ptr<Handle> inner) : inner_(std::move(inner)) {}

  Result<uint32_t> ReadInto(uint8_t* buffer, uint32_t count) override {
    return inner_->ReadInto(buffer, count);
  }
  // The new handle comes back unwrapped, so calls on it bypass a derived class's changes unless
  // that class overrides Reopen and wraps the result.
  Result<std::unique_ptr<Handle>> Reopen(uint32_t access, uint32_t share) override {
    return inner_->Reopen(access, share);
  }
  Result<uint32_t> Write(const uint8_t* data, uint32_t count) override {
    return inner_->Write(data, count);
  }
  // Seeks act on the inner handle, so a derived class that needs to know the position has to
  // follow it by itself.
  Result<> SeekFromStart(int64_t offset) override { return inner_->SeekFromStart(offset); }
  Result<> SeekToEnd() override { return inner_->SeekToEnd(); }
  Result<uint64_t> Size() override { return inner_->Size(); }
  Result<StorageDeviceNumber> GetDeviceNumber() override { return inner_->GetDeviceNumber(); }
  Result<std::vector<DiskExtent>> GetVolumeDiskExtents(uint32_t room) override {
    return inner_->GetVolumeDiskExtents(room);
  }
  Result<FsDeviceInformation> QueryFsDeviceInformation() override {
    return inner_->QueryFsDeviceInformation();
  }
  Result<std::vector<uint8_t>> QueryStorageDeviceDescriptor(uint32_t bufferBytes) override {
    return inner_->QueryStorageDeviceDescriptor(bufferBytes);
  }
  Result<uint64_t> GetDriveGeometryExDiskSize() override {
    return inner_->GetDriveGeometryExDiskSize();
  }
  Result<uint64_t> GetLengthInfo() override { return inner_->GetLengthInfo(); }
  Result<uint64_t> GetPartitionInfoLength() override { return inner_->GetPartitionInfoLength(); }
  Result<uint64_t> GetPartitionInfoExLength() override {
    return inner_->GetPartitionInfoExLength();
  }
  Result<DiskGeometry> GetDriveGeometry() override { return inner_->GetDriveGeometry(); }
  Result<> UpdateProperties() override { return inner_->UpdateProperties(); }
  Result<DriveLayoutInformationEx> GetDriveLayoutEx(uint32_t bufferBytes) override {
    return inner_->GetDriveLayoutEx(bufferBytes);
  }
  Result<uint32_t> Attributes() override { return inner_->Attributes(); }
  Result<uint32_t> LinkCount() override { return inner_->LinkCount(); }
  Result<FileSecurity> GetSecurity() override { return inner_->GetSecurity(); }
  Result<> SetOwner(const std::u16string& sid) override { return inner_->SetOwner(sid); }
  Result<> SetAccessList(const FileSecurity& security) override {
    return inner_->SetAccessList(security);
  }
  Result<> DeleteOnClose() override { return inner_->DeleteOnClose(); }
  Result<> Flush() override { return inner_->Flush(); }

 protected:
  // Lets a derived class ask the real handle first and then alter its answer, without being able
  // to replace or release it.
  Handle& inner() { return *inner_; }

 private:
  // Destroyed with the wrapper, so the inner handle closes when the wrapper does.
  std::unique_ptr<Handle> inner_;
};

}  // namespace lwp
