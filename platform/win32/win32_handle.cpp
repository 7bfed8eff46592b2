// File, volume and disk handles: ReadFile/WriteFile, the file pointer, and the device control
// requests the disk inventory sends.
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_security.h"

#include <algorithm>
#include <cstddef>

namespace lwp::win32 {

namespace {

// FILE_FS_DEVICE_INFORMATION and the pieces of NtQueryVolumeInformationFile, declared here
// because the SDK keeps them in the driver kit.
struct IoStatusBlock {
  // The two members share storage of pointer size. The system writes into this record, so its
  // layout must stay exactly as it is.
  union {
    LONG status;
    void* pointer;
  };
  ULONG_PTR information;
};
// The system fills these two fields in this order; QueryFsDeviceInformation passes the record's
// size along with it.
struct FileFsDeviceInformationRecord {
  ULONG deviceType;
  ULONG characteristics;
};
// Tells NtQueryVolumeInformationFile to fill the record above; the number and the record belong
// together.
constexpr int kFileFsDeviceInformation = 4;
using NtQueryVolumeInformationFileFn = LONG(NTAPI*)(HANDLE, IoStatusBlock*, void*, ULONG, int);

// Looked up in ntdll once, on first use; null when this ntdll does not export it.
NtQueryVolumeInformationFileFn NtQueryVolumeInformationFileEntry() {
  static const NtQueryVolumeInformationFileFn entry = [] {
    // GetModuleHandleW adds no reference, so there is nothing to free; ntdll stays loaded for the
    // life of the process.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    FARPROC proc = ntdll ? GetProcAddress(ntdll, "NtQueryVolumeInformationFile") : nullptr;
    return reinterpret_cast<NtQueryVolumeInformationFileFn>(reinterpret_cast<void*>(proc));
  }();
  return entry;
}

// GetDriveLayoutEx works out how many entries arrived from these two sizes, so a mismatch with the
// SDK must stop the build.
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) == kDriveLayoutHeaderBytes);
static_assert(sizeof(PARTITION_INFORMATION_EX) == kPartitionInformationExBytes);
// At least, not equal: the SDK's structure ends in a variable-length array that adds to its size.
static_assert(sizeof(STORAGE_DEVICE_DESCRIPTOR) >= kStorageDeviceDescriptorBytes);

Guid FromWinGuid(const GUID& g) {
  Guid out;
  out.data1 = g.Data1;
  out.data2 = g.Data2;
  out.data3 = g.Data3;
  std::memcpy(out.data4, g.Data4, 8);
  return out;
}

// The MBR and GPT details share a union, so the style decides which half may be read. Fields of
// the other half keep their defaults, and a raw partition gets neither.
PartitionInformationEx FromWinPartition(const PARTITION_INFORMATION_EX& p) {
  PartitionInformationEx out;
  out.partitionStyle = p.PartitionStyle;
  out.startingOffset = p.StartingOffset.QuadPart;
  out.partitionLength = p.PartitionLength.QuadPart;
  out.partitionNumber = p.PartitionNumber;
  out.rewritePartition = p.RewritePartition != FALSE;
  if (p.PartitionStyle == PARTITION_STYLE_MBR) {
    out.mbrPartitionType = p.Mbr.PartitionType;
    out.mbrBootIndicator = p.Mbr.BootIndicator != FALSE;
    out.mbrRecognizedPartition = p.Mbr.RecognizedPartition != FALSE;
    out.mbrHiddenSectors = p.Mbr.HiddenSectors;
  } else if (p.PartitionStyle == PARTITION_STYLE_GPT) {
    out.gptPartitionType = FromWinGuid(p.Gpt.PartitionType);
    out.gptPartitionId = FromWinGuid(p.Gpt.PartitionId);
    out.gptAttributes = p.Gpt.Attributes;
    const wchar_t* name = p.Gpt.Name;
    // The name field has 36 units and may fill them all with no terminator, so the search stops
    // there. "EFI" gives 3 units, a full field gives 36.
    size_t units = std::find(name, name + 36, L'\0') - name;
    out.gptName = U(name, units);
  }
  return out;
}

// Owns one open handle and turns each request into Windows calls on it. Reads, writes and seeks
// share the handle's single file pointer, so their order matters. Failures are also left in
// ThreadLastError.
class Win32Handle final : public Handle {
 public:
  explicit Win32Handle(UniqueHandle handle) : handle_(std::move(handle)) {}

  // Reads at the file pointer and moves it on. The answer may be smaller than count, and at the
  // end of a file it is a successful 0, so callers must go by the returned number.
  Result<uint32_t> ReadInto(uint8_t* buffer, uint32_t count) override {
    DWORD got = 0;
    if (!ReadFile(handle_.get(), buffer, count, &got, nullptr))
      return Fail(FailWithLastError());
    return got;
  }

  Result<std::unique_ptr<Handle>> Reopen(uint32_t access, uint32_t share) override {
    // The new handle has its own access rights and its own file pointer, which starts at the
    // beginning wherever this one stands.
    UniqueHandle again(ReOpenFile(handle_.get(), access, share, 0));
    if (!again)
      return Fail(FailWithLastError());
    // Windows opens the file the first handle has open. Wine opens its name again, which may
    // lead elsewhere by now: a handle to any other file is refused.
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    if (!GetFileInformationByHandle(handle_.get(), &first) ||
        !GetFileInformationByHandle(again.get(), &second))
      return Fail(FailWithLastError());
    // The volume serial number and the two halves of the file index together identify a file; a
    // match in the index alone could come from another volume.
    if (first.dwVolumeSerialNumber != second.dwVolumeSerialNumber ||
        first.nFileIndexHigh != second.nFileIndexHigh ||
        first.nFileIndexLow != second.nFileIndexLow)
      return Fail(FailWith(ERROR_FILE_INVALID));
    return std::unique_ptr<Handle>(std::make_unique<Win32Handle>(std::move(again)));
  }

  // Writes at the file pointer and moves it on by the number of bytes returned.
  Result<uint32_t> Write(const uint8_t* data, uint32_t count) override {
    DWORD written = 0;
    if (!WriteFile(handle_.get(), data, count, &written, nullptr))
      return Fail(FailWithLastError());
    return written;
  }

  // A negative offset is refused by Windows. An offset past the end is accepted, and a file grows
  // only when something is written there.
  Result<> SeekFromStart(int64_t offset) override { return Seek(offset, FILE_BEGIN); }
  Result<> SeekToEnd() override { return Seek(0, FILE_END); }

  Result<uint32_t> Attributes() override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_.get(), &info))
      return Fail(FailWithLastError());
    return info.dwFileAttributes;
  }

  // An ordinary file answers 1. A higher number means the same content is reachable under other
  // names, which would see a change made through this handle.
  Result<uint32_t> LinkCount() override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_.get(), &info))
      return Fail(FailWithLastError());
    return info.nNumberOfLinks;
  }

  // The security helpers keep their code as the thread's own (the registry's save shares them).
  Result<FileSecurity> GetSecurity() override {
    std::optional<FileSecurity> security = ReadSecurity(handle_.get());
    if (!security)
      return Fail(ThreadLastError());
    return std::move(*security);
  }

  Result<> SetOwner(const std::u16string& sid) override {
    if (!WriteOwner(handle_.get(), sid))
      return Fail(ThreadLastError());
    return {};
  }

  Result<> SetAccessList(const FileSecurity& security) override {
    if (!WriteAccessList(handle_.get(), security))
      return Fail(ThreadLastError());
    return {};
  }

  // The handle needs DELETE access. The file goes once its last handle is closed, so this object
  // can still be used after the call.
  Result<> DeleteOnClose() override {
    // Its one member is spelled DeleteFileW once windows.h's macro has passed over it.
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(handle_.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition))
      return Fail(FailWithLastError());
    return {};
  }

  Result<> Flush() override {
    if (!FlushFileBuffers(handle_.get()))
      return Fail(FailWithLastError());
    return {};
  }

  // For files; volumes and disks give their size through GetLengthInfo or the geometry requests.
  Result<uint64_t> Size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_.get(), &size))
      return Fail(FailWithLastError());
    return uint64_t(size.QuadPart);
  }

  Result<StorageDeviceNumber> GetDeviceNumber() override {
    STORAGE_DEVICE_NUMBER number{};
    if (Result<> done =
            Control(IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number);
        !done)
      return Fail(done.error());
    return StorageDeviceNumber{number.DeviceType, number.DeviceNumber, number.PartitionNumber};
  }

  Result<std::vector<DiskExtent>> GetVolumeDiskExtents(uint32_t room) override {
    // The extents follow a short header. With room for 4 that is 8 + 4 * 24 = 104 bytes, and the
    // buffer below gets 14 units of 8, or 112 bytes.
    size_t bytes = offsetof(VOLUME_DISK_EXTENTS, Extents) + size_t(room) * sizeof(DISK_EXTENT);
    // DISK_EXTENT holds 64-bit fields: keep the buffer 8-byte aligned.
    std::vector<ULONGLONG> buffer((bytes + 7) / 8 + 1);
    auto* extents = reinterpret_cast<VOLUME_DISK_EXTENTS*>(buffer.data());
    // A volume spread over more disks than there is room for fails with ERROR_MORE_DATA; the
    // caller can ask again with more room.
    if (Result<> done =
            Control(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, extents, DWORD(bytes));
        !done)
      return Fail(done.error());
    std::vector<DiskExtent> out;
    // The driver's count may exceed the room given, so the smaller number keeps the loop inside
    // the buffer.
    DWORD count = std::min<DWORD>(extents->NumberOfDiskExtents, room);
    for (DWORD i = 0; i < count; ++i) {
      const DISK_EXTENT& e = extents->Extents[i];
      out.push_back({e.DiskNumber, e.StartingOffset.QuadPart, e.ExtentLength.QuadPart});
    }
    return out;
  }

  Result<FsDeviceInformation> QueryFsDeviceInformation() override {
    NtQueryVolumeInformationFileFn query = NtQueryVolumeInformationFileEntry();
    if (!query)
      return Fail(FailWith(ERROR_PROC_NOT_FOUND));
    IoStatusBlock io{};
    FileFsDeviceInformationRecord info{};
    LONG status = query(handle_.get(), &io, &info, sizeof info, kFileFsDeviceInformation);
    // A native call returns its status instead of setting GetLastError. Negative values are
    // failures and are translated, so callers see only Win32 codes.
    if (status < 0)
      return Fail(FailWith(NtStatusToError(status)));
    return FsDeviceInformation{info.deviceType, info.characteristics};
  }

  Result<std::vector<uint8_t>> QueryStorageDeviceDescriptor(uint32_t bufferBytes) override {
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    // At least one byte, so that data() has storage to point to even for a request of 0. The
    // driver is still told the size the caller asked for.
    std::vector<uint8_t> buffer(std::max<uint32_t>(bufferBytes, 1));
    DWORD returned = 0;
    if (Result<> done = Control(IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer.data(),
                                bufferBytes, &returned);
        !done)
      return Fail(done.error());
    // Cuts the result to what the driver wrote: 120 bytes returned into a 1024-byte buffer give a
    // vector of 120. The minimum keeps resize from ever growing it.
    buffer.resize(std::min<DWORD>(returned, bufferBytes));
    return buffer;
  }

  Result<uint64_t> GetDriveGeometryExDiskSize() override {
    // DISK_GEOMETRY_EX ends in variable data; the disk size is all that is read.
    std::vector<ULONGLONG> buffer(256 / 8);
    auto* geometry = reinterpret_cast<DISK_GEOMETRY_EX*>(buffer.data());
    if (Result<> done = Control(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, geometry, 256); !done)
      return Fail(done.error());
    return uint64_t(geometry->DiskSize.QuadPart);
  }

  // The driver demands read access on the handle for this request, which the geometry requests do
  // not.
  Result<uint64_t> GetLengthInfo() override {
    GET_LENGTH_INFORMATION length{};
    if (Result<> done = Control(IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length);
        !done)
      return Fail(done.error());
    return uint64_t(length.Length.QuadPart);
  }

  // This older request knows only MBR partitions; GetPartitionInfoExLength handles GPT as well.
  Result<uint64_t> GetPartitionInfoLength() override {
    PARTITION_INFORMATION info{};
    if (Result<> done = Control(IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &info, sizeof info);
        !done)
      return Fail(done.error());
    return uint64_t(info.PartitionLength.QuadPart);
  }

  Result<uint64_t> GetPartitionInfoExLength() override {
    PARTITION_INFORMATION_EX info{};
    if (Result<> done = Control(IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &info, sizeof info);
        !done)
      return Fail(done.error());
    return uint64_t(info.PartitionLength.QuadPart);
  }

  // Multiplying the four counts gives a size in whole cylinders, which may fall short of the real
  // one: 1000 cylinders * 255 tracks * 63 sectors * 512 bytes is 8,225,280,000 bytes. The cylinder
  // count is 64 bits wide, so do the product in 64 bits.
  Result<DiskGeometry> GetDriveGeometry() override {
    DISK_GEOMETRY geometry{};
    if (Result<> done =
            Control(IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry);
        !done)
      return Fail(done.error());
    return DiskGeometry{geometry.Cylinders.QuadPart, uint32_t(geometry.MediaType),
                        geometry.TracksPerCylinder, geometry.SectorsPerTrack,
                        geometry.BytesPerSector};
  }

  // Makes the disk driver drop its cached partition table and read it again, as needed after the
  // layout on the disk has changed. No data goes either way.
  Result<> UpdateProperties() override {
    return Control(IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0);
  }

  Result<DriveLayoutInformationEx> GetDriveLayoutEx(uint32_t bufferBytes) override {
    // Units of 8 bytes keep the 64-bit fields aligned, and the extra one covers the remainder:
    // 1000 bytes become 126 units, or 1008 bytes. A request of 0 still has storage.
    std::vector<ULONGLONG> buffer(size_t(bufferBytes) / 8 + 1);
    auto* layout = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
    DWORD returned = 0;
    if (Result<> done =
            Control(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, layout, bufferBytes, &returned);
        !done)
      return Fail(done.error());
    // Must come before the subtraction below: the numbers are unsigned, so 40 bytes returned minus
    // a 48-byte header would wrap round to a huge entry count.
    if (returned < kDriveLayoutHeaderBytes)
      return Fail(FailWith(ERROR_INVALID_DATA));
    DriveLayoutInformationEx out;
    out.partitionStyle = layout->PartitionStyle;
    out.partitionCount = layout->PartitionCount;
    if (layout->PartitionStyle == PARTITION_STYLE_MBR) {
      out.mbrSignature = layout->Mbr.Signature;
    } else if (layout->PartitionStyle == PARTITION_STYLE_GPT) {
      out.gptDiskId = FromWinGuid(layout->Gpt.DiskId);
      out.gptStartingUsableOffset = layout->Gpt.StartingUsableOffset.QuadPart;
      out.gptUsableLength = layout->Gpt.UsableLength.QuadPart;
      out.gptMaxPartitionCount = layout->Gpt.MaxPartitionCount;
    }
    // Entries beyond what the driver wrote are not read, whatever the count claims.
    DWORD present = (returned - kDriveLayoutHeaderBytes) / kPartitionInformationExBytes;
    DWORD count = std::min<DWORD>(layout->PartitionCount, present);
    out.partitionEntry.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
      out.partitionEntry.push_back(FromWinPartition(layout->PartitionEntry[i]));
    }
    // Replaces the driver's claim, so the count equals the size of partitionEntry. Unused MBR
    // slots are passed on as entries too.
    out.partitionCount = count;
    return out;
  }

 private:
  // The distance is 64 bits wide, so positions beyond 4 GB work. On volume and disk handles it
  // must be a multiple of the sector size.
  Result<> Seek(int64_t offset, DWORD method) {
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    if (!SetFilePointerEx(handle_.get(), distance, nullptr, method))
      return Fail(FailWithLastError());
    return {};
  }

  // Every device request goes through here. The null at the end makes the call synchronous, and
  // returnedOut is written only on success, so callers must check the result before using it.
  Result<> Control(DWORD code, void* in, DWORD inBytes, void* out, DWORD outBytes,
                   DWORD* returnedOut = nullptr) {
    DWORD returned = 0;
    if (!DeviceIoControl(handle_.get(), code, in, inBytes, out, outBytes, &returned, nullptr))
      return Fail(FailWithLastError());
    if (returnedOut)
      *returnedOut = returned;
    return {};
  }

  // RtlNtStatusToDosError is looked up once, on first use. Without it every status becomes
  // ERROR_GEN_FAILURE, so a failure still reaches the caller as an error.
  static WinError NtStatusToError(LONG status) {
    using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG);
    static const RtlNtStatusToDosErrorFn convert = [] {
      HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
      FARPROC proc = ntdll ? GetProcAddress(ntdll, "RtlNtStatusToDosError") : nullptr;
      return reinterpret_cast<RtlNtStatusToDosErrorFn>(reinterpret_cast<void*>(proc));
    }();
    return convert ? convert(status) : ERROR_GEN_FAILURE;
  }

  UniqueHandle handle_;
};

}  // namespace

// Takes over the handle without checking it, so callers rule out a failed open first. The class
// behind it stays private to this file.
std::unique_ptr<Handle> MakeHandle(UniqueHandle handle) {
  return std::make_unique<Win32Handle>(std::move(handle));
}

}  // namespace lwp::win32
