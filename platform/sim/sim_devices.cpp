// Device handles: physical disks (\\.\PhysicalDriveN) and volumes (\\.\C:, \\?\Volume{...})
// with the answers of the disk, storage and volume requests, and raw sectors made from the
// disk's description.
#include <algorithm>
#include <cstring>

#include "platform/sim/sim_internal.h"

namespace lwp {

namespace {

// Answers device requests on simulated disks and volumes from their descriptions. OpenDisk and
// OpenVolume turn a resolved location into a DiskHandle, which keeps only numbers and a position
// and looks the disk, partition or volume up again for each request. volume_ and partition_
// together tell its form: a whole disk (-1, 0), a bare partition (-1, n), a volume on a partition
// (v, n) or a volume on no disk (v, 0). Raw reads build their bytes on demand in DiskBytes, since
// no sectors are stored. Device requests note the call before they check anything, and read the
// description under the machine's mutex.
constexpr uint32_t kFixedMedia = 12;      // MEDIA_TYPE FixedMedia
constexpr uint32_t kRemovableMedia = 11;  // MEDIA_TYPE RemovableMedia

// Stores the value least significant byte first whatever the host's byte order, as the disk
// structures and the descriptor need: 0x00010000 becomes 00 00 01 00. The caller provides four
// writable bytes.
void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

// The OEM name a format program writes at offset 3 of a partition's boot sector.
std::string OemName(const SimPartition& p) {
  // A name given in the description wins over the one derived from the file system.
  std::string name = p.oemName;
  if (name.empty()) {
    std::string fs;
    // The cast keeps a char above 0x7F from reaching toupper as a negative value, which would be
    // undefined. Upper-casing makes the match blind to case, so "ntfs" works as well.
    for (char c : p.fileSystem) fs.push_back(char(toupper(uint8_t(c))));
    // A file system outside this list gives an empty string, which DiskBytes takes as no name to
    // write.
    if (fs == "NTFS")
      name = "NTFS";
    else if (fs == "FAT32" || fs == "FAT" || fs == "FAT16" || fs == "FAT12")
      name = "MSDOS5.0";
    else if (fs == "EXFAT")
      name = "EXFAT";
    else
      return {};
  }
  // Pads or cuts to exactly eight bytes, the count DiskBytes copies: "NTFS" gets four spaces,
  // "MSDOS5.0" already fits. A shorter string would let that copy run past its text.
  name.resize(8, ' ');
  return name;
}

// The MBR types of extended partitions. These hold further partitions and no file system of their
// own, so DiskBytes gives them no OEM name.
bool IsContainer(const SimPartition& p) {
  return p.mbrType == 0x05 || p.mbrType == 0x0F || p.mbrType == 0x85;
}

// Copies the bytes of [offset, offset + count) of a region that holds `bytes` at `at`.
void Overlay(uint64_t offset, uint8_t* out, uint32_t count, uint64_t at, const uint8_t* bytes,
             size_t size) {
  // Both ranges are clipped to their overlap, so a read may begin or end inside the region. For
  // 512 bytes read at 0 and the 4-byte signature at 440, begin is 440 and end 444, and four bytes
  // land at out + 440. A read at 512 gives begin 512 and end 444, so nothing is copied.
  uint64_t begin = std::max(offset, at), end = std::min(offset + count, at + size);
  if (begin < end)
    std::memcpy(out + (begin - offset), bytes + (begin - at), end - begin);
}

// The disk's content: zeros, with the MBR signature or the GPT header, each partition's boot
// sector OEM name, and the description's own bytes on top.
void DiskBytes(const SimDisk& disk, uint64_t offset, uint8_t* out, uint32_t count) {
  // The pieces are laid over the zeros in turn and a later one wins where two meet, so the
  // description's own bytes must stay last to override generated ones.
  std::memset(out, 0, count);
  if (disk.style == win::PARTITION_STYLE_MBR_) {
    uint8_t signature[4];
    Put32(signature, disk.mbrSignature);
    // The signature is the one part of the MBR made here. The partition table and the end mark of
    // the sector read as zeros unless the description gives bytes for them.
    Overlay(offset, out, count, 440, signature, 4);
  } else if (disk.style == win::PARTITION_STYLE_GPT_) {
    // Fields not set below stay zero, the header's checksums among them. The array is the 92 bytes
    // of the defined GPT header, while the size stated inside it comes from the description and
    // may differ.
    uint8_t header[92] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
    Put32(header + 8, disk.gptRevision);
    Put32(header + 12, disk.gptHeaderSize);
    header[24] = 1;  // MyLBA
    // Fills bytes 56 to 71, so ToBytes may write no more than the GUID's 16 bytes.
    disk.gptDiskId.ToBytes(header + 56);
    header[72] = 2;  // PartitionEntryLBA
    Put32(header + 80, disk.gptMaxPartitionCount);
    Put32(header + 84, 128);  // SizeOfPartitionEntry
    // The header lies in the second sector, so its place follows the sector size: byte 512 or byte
    // 4096.
    Overlay(offset, out, count, disk.bytesPerSector, header, sizeof header);
  }
  for (const SimPartition& p : disk.partitions) {
    // An empty slot of the partition table has no boot sector to name.
    if (p.length <= 0 || IsContainer(p))
      continue;
    std::string oem = OemName(p);
    // Partition offsets count bytes from the start of the disk: a partition at 1048576 gets its
    // name at 1048579.
    if (!oem.empty())
      Overlay(offset, out, count, uint64_t(p.offset) + 3,
              reinterpret_cast<const uint8_t*>(oem.data()), 8);
  }
  for (const SimDiskBytes& b : disk.bytes)
    Overlay(offset, out, count, b.offset, b.bytes.data(), b.bytes.size());
}

// STORAGE_DEVICE_DESCRIPTOR: the 40-byte structure, then the identification strings, each
// with its NUL, at the offsets the header gives (0 for a string the device does not report).
std::vector<uint8_t> DeviceDescriptor(const SimDisk& disk) {
  std::vector<uint8_t> out(kStorageDeviceDescriptorBytes, 0);
  out[8] = disk.scsiDeviceType;
  out[9] = disk.deviceTypeModifier;
  out[10] = disk.removableMedia;
  out[11] = disk.commandQueueing;
  const std::string* strings[] = {&disk.vendor, &disk.product, &disk.revision, &disk.serial};
  for (int i = 0; i < 4; ++i) {
    // An absent string keeps offset 0 and adds no bytes, not even a NUL.
    if (strings[i]->empty())
      continue;
    // The offsets of the four strings go to bytes 12, 16, 20 and 24, and the present size is where
    // the string will start. With vendor "ABC" and serial "1" alone, vendor gets 40, the buffer
    // grows to 44 and serial gets 44. The offset must be written before the insert, which may move
    // the buffer.
    Put32(&out[12 + 4 * i], uint32_t(out.size()));
    out.insert(out.end(), strings[i]->begin(), strings[i]->end());
    out.push_back(0);
  }
  // The header fields are written last, once the offsets are known.
  uint8_t header[40] = {};
  // The fixed part is copied out, completed and copied back, so the type bytes and string offsets
  // set above survive. Size counts the strings too.
  std::memcpy(header, out.data(), 40);
  Put32(header + 0, kStorageDeviceDescriptorBytes);  // Version
  Put32(header + 4, uint32_t(out.size()));           // Size
  Put32(header + 28, disk.busType);
  Put32(header + 32, 0);  // RawPropertiesLength
  std::memcpy(out.data(), header, 40);
  return out;
}

DiskGeometry GeometryOf(const SimDisk& disk) {
  DiskGeometry g;
  g.mediaType = disk.removableMedia ? kRemovableMedia : kFixedMedia;
  g.tracksPerCylinder = 255;
  g.sectorsPerTrack = 63;
  g.bytesPerSector = disk.bytesPerSector;
  // Rounds down to whole cylinders, so the geometry can describe less than the disk. With 512-byte
  // sectors a cylinder is 8225280 bytes, and a disk of 1000000000 bytes gives 121 cylinders, or
  // 995258880 bytes. The sector size must not be 0.
  g.cylinders = int64_t(disk.size / (uint64_t(255) * 63 * disk.bytesPerSector));
  return g;
}

DriveLayoutInformationEx LayoutOf(const SimDisk& disk) {
  DriveLayoutInformationEx layout;
  layout.partitionStyle = disk.style;
  // A raw disk has no partition table, so partitions in its description are not listed.
  if (disk.style == win::PARTITION_STYLE_RAW_)
    return layout;
  // Empty slots count too, so this equals the number of entries added below. GetDriveLayoutEx
  // works out the buffer it needs from it.
  layout.partitionCount = uint32_t(disk.partitions.size());
  layout.mbrSignature = disk.style == win::PARTITION_STYLE_MBR_ ? disk.mbrSignature : 0;
  if (disk.style == win::PARTITION_STYLE_GPT_) {
    layout.gptDiskId = disk.gptDiskId;
    // The first 34 sectors hold the protective MBR, the header and 128 entries of 128 bytes, which
    // fill 32 sectors of 512. The copy at the end takes 33 more, hence the 67 below. With 512-byte
    // sectors the usable range starts at 17408.
    layout.gptStartingUsableOffset = 34 * int64_t(disk.bytesPerSector);
    layout.gptUsableLength = int64_t(disk.size) - 67 * int64_t(disk.bytesPerSector);
    layout.gptMaxPartitionCount = disk.gptMaxPartitionCount;
  }
  for (const SimPartition& p : disk.partitions) {
    PartitionInformationEx e;
    e.partitionStyle = disk.style;
    e.startingOffset = p.offset;
    e.partitionLength = p.length;
    e.partitionNumber = p.number;
    if (disk.style == win::PARTITION_STYLE_MBR_) {
      e.mbrPartitionType = p.mbrType;
      e.mbrBootIndicator = p.active;
      // An empty slot is not recognized, whatever the description says.
      e.mbrRecognizedPartition = p.length > 0 && p.recognized;
      // Counted in sectors: offset 1048576 with 512-byte sectors gives 2048.
      e.mbrHiddenSectors = uint32_t(p.offset / disk.bytesPerSector);
    } else {
      e.gptPartitionType = p.gptType;
      e.gptPartitionId = p.gptId;
      e.gptAttributes = p.gptAttributes;
      // A GPT entry has room for 36 UTF-16 units, so a longer name is cut.
      e.gptName = p.gptName.substr(0, 36);
    }
    layout.partitionEntry.push_back(e);
  }
  return layout;
}

}  // namespace

// Reads of a device go by whole sectors, from a sector boundary, as Windows requires for
// unbuffered device access.
class SimMachine::DiskHandle : public Handle {
 public:
  // `partition` 0: the whole disk; otherwise the handle reads that partition (a volume).
  DiskHandle(SimMachine* machine, std::string path, int volume, uint32_t disk, uint32_t partition)
      : machine_(machine),
        path_(std::move(path)),
        volume_(volume),
        disk_(disk),
        partition_(partition) {}

  // A disk or a volume has no file attributes, owner or access list of its own here, and is
  // never deleted.
  Result<uint32_t> Attributes() override { return lwp::Fail(win::ERROR_INVALID_FUNCTION_); }
  Result<uint32_t> LinkCount() override { return lwp::Fail(win::ERROR_INVALID_FUNCTION_); }
  Result<FileSecurity> GetSecurity() override { return lwp::Fail(win::ERROR_INVALID_FUNCTION_); }
  Result<> SetOwner(const std::u16string&) override {
    return lwp::Fail(win::ERROR_INVALID_FUNCTION_);
  }
  Result<> SetAccessList(const FileSecurity&) override {
    return lwp::Fail(win::ERROR_INVALID_FUNCTION_);
  }
  Result<> DeleteOnClose() override { return lwp::Fail(win::ERROR_INVALID_FUNCTION_); }

  // A volume's flush writes everything the cache holds for it; a disk's has no cache above it.
  Result<> Flush() override {
    // Noted before the checks, so a refused call is on record too.
    Note("Flush", {});
    if (WinError e = machine_->FailingThisCall())
      return Refuse(e);
    if (!writable_)
      return Refuse(win::ERROR_ACCESS_DENIED_);
    if (volume_ >= 0)
      machine_->NoteVolumeFlushed(volume_);
    return {};
  }
  // OpenVolume calls this once the handle is made, with the write access the caller asked for.
  // Flush depends on it.
  void SetWritable(bool writable) { writable_ = writable; }

  Result<uint32_t> ReadInto(uint8_t* buffer, uint32_t count) override {
    Note("Read", {std::to_string(position_), std::to_string(count)});
    if (WinError e = machine_->FailingThisCall())
      return Refuse(e);
    // Lookup and copy share one lock, so the description cannot change between them.
    std::lock_guard lock(machine_->mu_);
    const SimDisk* disk = Disk();
    // A volume on no disk comes out here: it can be opened but has no raw sectors.
    if (!disk)
      return Refuse(win::ERROR_NOT_READY_);
    // Asks the disk's own table, not the volume's as Check would, so a read failure set on a disk
    // also hits the volumes and partitions read from it.
    if (WinError e = Failing(*disk, "Read"))
      return Refuse(e);
    uint32_t sector = disk->bytesPerSector;
    // SeekFromStart accepts positions inside a sector, so a misaligned one is found only here.
    // With 512-byte sectors, 1024 bytes at 512 pass and 100 bytes at 0 do not.
    if (count % sector || position_ % sector)
      return Refuse(win::ERROR_INVALID_PARAMETER_);
    // A partition shifts the read by its offset and bounds it by its length, so position_ stays
    // relative to the start of what the handle names.
    uint64_t base = 0, length = disk->size;
    if (partition_) {
      const SimPartition* p = machine_->FindPartition(disk_, partition_);
      if (!p)
        return Refuse(win::ERROR_NOT_READY_);
      base = uint64_t(p->offset);
      length = uint64_t(p->length);
    }
    // At or past the end a read succeeds with zero bytes.
    if (uint64_t(position_) >= length)
      return 0u;
    // The minimum is taken in 64 bits, so a remainder above 4 GiB is not cut before the
    // comparison. The result never exceeds count.
    uint32_t n = uint32_t(std::min<uint64_t>(count, length - position_));
    DiskBytes(*disk, base + position_, buffer, n);
    position_ += n;
    return n;
  }

  Result<std::unique_ptr<Handle>> Reopen(uint32_t access, uint32_t share) override {
    Note("Reopen", {Hex32(access), Hex32(share)});
    return Refuse(win::ERROR_INVALID_FUNCTION_);  // the sim's devices open by path
  }

  Result<uint32_t> Write(const uint8_t*, uint32_t count) override {
    Note("Write", {std::to_string(count)});
    return Refuse(win::ERROR_ACCESS_DENIED_);  // the sim's disks are never written raw
  }
  Result<> SeekFromStart(int64_t offset) override {
    Note("SeekFromStart", {std::to_string(offset)});
    if (WinError e = machine_->FailingThisCall())
      return Refuse(e);
    if (offset < 0)
      return Refuse(simerr::ERROR_NEGATIVE_SEEK_);
    position_ = offset;
    return {};
  }
  Result<> SeekToEnd() override {
    Note("SeekToEnd", {});
    std::lock_guard lock(machine_->mu_);
    std::optional<uint64_t> length = Length();
    if (!length)
      return Refuse(win::ERROR_NOT_READY_);
    position_ = int64_t(*length);
    return {};
  }
  Result<uint64_t> Size() override {
    Note("Size", {});
    return Refuse(win::ERROR_INVALID_FUNCTION_);  // GetFileSizeEx knows no devices
  }

  Result<StorageDeviceNumber> GetDeviceNumber() override {
    Note("GetDeviceNumber", {});
    std::lock_guard lock(machine_->mu_);
    if (WinError e = Check("GetDeviceNumber"))
      return Refuse(e);
    if (!partition_) {
      if (volume_ >= 0)
        return Refuse(win::ERROR_INVALID_FUNCTION_);  // a volume on no disk
      return StorageDeviceNumber{win::FILE_DEVICE_DISK_, disk_, 0};
    }
    // A device number names one partition, so a volume with several extents has no answer even
    // though partition_ holds its first one.
    if (volume_ >= 0 && machine_->volumes_[volume_].extents.size() != 1)
      return Refuse(win::ERROR_INVALID_FUNCTION_);  // spans several disks
    return StorageDeviceNumber{win::FILE_DEVICE_DISK_, disk_, partition_};
  }

  Result<std::vector<DiskExtent>> GetVolumeDiskExtents(uint32_t room) override {
    Note("GetVolumeDiskExtents", {std::to_string(room)});
    std::lock_guard lock(machine_->mu_);
    if (WinError e = Check("GetVolumeDiskExtents"))
      return Refuse(e);
    // A volume lists its extents, a bare partition lists itself, and a whole disk lists nothing
    // and is refused.
    std::vector<SimExtentRef> refs;
    if (volume_ >= 0)
      refs = machine_->volumes_[volume_].extents;
    else if (partition_)
      refs.push_back(SimExtentRef{disk_, partition_});
    if (refs.empty())
      return Refuse(win::ERROR_INVALID_FUNCTION_);
    // room counts extents, not bytes. If they do not all fit, none are returned.
    if (refs.size() > room)
      return Refuse(win::ERROR_MORE_DATA_);
    std::vector<DiskExtent> extents;
    for (const SimExtentRef& r : refs) {
      const SimPartition* p = machine_->FindPartition(r.disk, r.partition);
      if (p)
        extents.push_back(DiskExtent{r.disk, p->offset, p->length});
    }
    return extents;
  }

  Result<FsDeviceInformation> QueryFsDeviceInformation() override {
    Note("QueryFsDeviceInformation", {});
    std::lock_guard lock(machine_->mu_);
    if (WinError e = Check("QueryFsDeviceInformation"))
      return Refuse(e);
    if (volume_ >= 0 && !partition_) {
      // A volume on no disk: what its drive type says it is.
      uint32_t type = machine_->volumes_[volume_].driveType;
      if (type == win::DRIVE_RAMDISK_)
        return FsDeviceInformation{win::FILE_DEVICE_VIRTUAL_DISK_, 0};
      if (type == win::DRIVE_CDROM_)
        return FsDeviceInformation{win::FILE_DEVICE_CD_ROM_, win::FILE_REMOVABLE_MEDIA_};
      if (type == win::DRIVE_REMOTE_)
        return FsDeviceInformation{win::FILE_DEVICE_NETWORK_FILE_SYSTEM_, win::FILE_REMOTE_DEVICE_};
      return FsDeviceInformation{win::FILE_DEVICE_DISK_,
                                 type == win::DRIVE_REMOVABLE_ ? win::FILE_REMOVABLE_MEDIA_ : 0u};
    }
    const SimDisk* disk = Disk();
    if (!disk || disk->fsDeviceFails)
      return Refuse(win::ERROR_INVALID_FUNCTION_);
    // The removable flag is added from the disk's own setting, so the described characteristics
    // need not repeat it.
    return FsDeviceInformation{
        disk->fsDeviceType,
        disk->fsCharacteristics | (disk->removableMedia ? win::FILE_REMOVABLE_MEDIA_ : 0u)};
  }

  Result<std::vector<uint8_t>> QueryStorageDeviceDescriptor(uint32_t bufferBytes) override {
    Note("QueryStorageDeviceDescriptor", {std::to_string(bufferBytes)});
    std::lock_guard lock(machine_->mu_);
    const SimDisk* disk = Disk();
    // Comes before Check, so a volume on no disk gets this error whatever failure is set for the
    // request.
    if (!disk)
      return Refuse(win::ERROR_INVALID_FUNCTION_);
    if (WinError e = Check("QueryStorageDeviceDescriptor"))
      return Refuse(e);
    // Version and Size fill the first eight bytes; with less room the caller could not learn the
    // full size.
    if (bufferBytes < 8)
      return Refuse(win::ERROR_INSUFFICIENT_BUFFER_);
    std::vector<uint8_t> bytes = DeviceDescriptor(*disk);
    // A short buffer gets the leading bytes and success. The Size field still tells the whole
    // length, so the caller can ask again with enough room.
    if (bytes.size() > bufferBytes)
      bytes.resize(bufferBytes);
    return bytes;
  }

  Result<uint64_t> GetDriveGeometryExDiskSize() override {
    Note("GetDriveGeometryEx", {});
    std::lock_guard lock(machine_->mu_);
    const SimDisk* disk = Disk();
    if (!disk)
      return Refuse(win::ERROR_INVALID_FUNCTION_);
    if (WinError e = Check("GetDriveGeometryEx"))
      return Refuse(e);
    return disk->size;
  }
  // The three length requests share one answer and differ only in the name they are recorded under
  // and can be made to fail by.
  Result<uint64_t> GetLengthInfo() override { return LengthRequest("GetLengthInfo"); }
  Result<uint64_t> GetPartitionInfoLength() override { return LengthRequest("GetPartitionInfo"); }
  Result<uint64_t> GetPartitionInfoExLength() override {
    return LengthRequest("GetPartitionInfoEx");
  }
  Result<DiskGeometry> GetDriveGeometry() override {
    Note("GetDriveGeometry", {});
    std::lock_guard lock(machine_->mu_);
    const SimDisk* disk = Disk();
    if (!disk)
      return Refuse(win::ERROR_INVALID_FUNCTION_);
    if (WinError e = Check("GetDriveGeometry"))
      return Refuse(e);
    return GeometryOf(*disk);
  }
  Result<> UpdateProperties() override {
    Note("UpdateProperties", {});
    std::lock_guard lock(machine_->mu_);
    // Whole disks only. The handle caches nothing of the description, so there is nothing to
    // refresh.
    if (partition_ || volume_ >= 0)
      return Refuse(win::ERROR_INVALID_FUNCTION_);
    if (WinError e = Check("UpdateProperties"))
      return Refuse(e);
    return {};
  }
  Result<DriveLayoutInformationEx> GetDriveLayoutEx(uint32_t bufferBytes) override {
    Note("GetDriveLayoutEx", {std::to_string(bufferBytes)});
    std::lock_guard lock(machine_->mu_);
    if (partition_ || volume_ >= 0)
      return Refuse(win::ERROR_INVALID_FUNCTION_);
    const SimDisk* disk = Disk();
    if (!disk)
      return Refuse(win::ERROR_INVALID_FUNCTION_);
    if (WinError e = Check("GetDriveLayoutEx"))
      return Refuse(e);
    DriveLayoutInformationEx layout = LayoutOf(*disk);
    // Reckoned in 64 bits so that a large count cannot wrap. The layout is given whole or not at
    // all.
    uint64_t needed =
        kDriveLayoutHeaderBytes + uint64_t(kPartitionInformationExBytes) * layout.partitionCount;
    if (needed > bufferBytes)
      return Refuse(win::ERROR_INSUFFICIENT_BUFFER_);
    return layout;
  }

 private:
  static WinFailure Refuse(WinError error) { return lwp::Fail(error); }
  void Note(const char* request, std::initializer_list<std::string> args) {
    SimCall call;
    call.name = std::string("Handle.") + request;
    call.args.push_back(path_);
    call.args.insert(call.args.end(), args);
    machine_->Record(std::move(call));
  }
  const SimDisk* Disk() const {
    // disk_ is 0 for a volume on no disk, which may also be the number of a real disk. Such a
    // handle must be caught before the lookup, or it would answer for that disk.
    if (volume_ >= 0 && !partition_)
      return nullptr;
    return machine_->FindDisk(disk_);
  }
  static WinError Failing(const SimDisk& disk, const char* request) {
    auto it = disk.failing.find(request);
    return it == disk.failing.end() ? 0 : it->second;
  }
  // A request fails when the volume's or, for a disk handle, the disk's description says so.
  WinError Check(const char* request) const {
    // A failure chosen for this very call goes before one the description sets by request name.
    if (WinError e = machine_->FailingThisCall())
      return e;
    // A volume consults its own table alone, not that of the disk below it. A bare partition has
    // no table, so nothing but the check above can fail it.
    if (volume_ >= 0) {
      const auto& failing = machine_->volumes_[volume_].failing;
      auto it = failing.find(request);
      return it == failing.end() ? 0 : it->second;
    }
    if (partition_)
      return 0;
    const SimDisk* disk = Disk();
    // A disk that is not found is no failure here; that is left to the callers that need it.
    return disk ? Failing(*disk, request) : 0;
  }
  std::optional<uint64_t> Length() const {
    if (partition_) {
      const SimPartition* p = machine_->FindPartition(disk_, partition_);
      if (!p)
        return std::nullopt;
      return uint64_t(p->length);
    }
    const SimDisk* disk = Disk();
    if (!disk)
      return std::nullopt;
    return disk->size;
  }
  Result<uint64_t> LengthRequest(const char* request) {
    Note(request, {});
    std::lock_guard lock(machine_->mu_);
    if (WinError e = Check(request))
      return Refuse(e);
    if (volume_ < 0 && !partition_) {
      const SimDisk* disk = Disk();
      if (!disk)
        return Refuse(win::ERROR_INVALID_FUNCTION_);
    }
    std::optional<uint64_t> length = Length();
    if (!length)
      return Refuse(win::ERROR_INVALID_FUNCTION_);
    return *length;
  }

  // Not owned: the machine must outlive its handles.
  SimMachine* machine_;
  std::string path_;
  int volume_;  // the volume a volume handle names, or -1
  bool writable_ = false;
  // Numbers, not pointers, as they are looked up for each request. Both are 0 for a volume on no
  // disk.
  uint32_t disk_, partition_;
  // In bytes from the start of the disk or partition.
  int64_t position_ = 0;
};

Result<std::unique_ptr<Handle>> SimMachine::OpenDisk(const Location& where,
                                                     const std::u16string& path, uint32_t access) {
  const SimDisk* disk = FindDisk(where.disk);
  if (!disk)
    return lwp::Fail(win::ERROR_FILE_NOT_FOUND_);
  if (disk->openError)
    return lwp::Fail(disk->openError);
  return std::unique_ptr<Handle>(
      std::make_unique<DiskHandle>(this, Utf8(path), -1, disk->number, 0));
}

Result<std::unique_ptr<Handle>> SimMachine::OpenVolume(const Location& where,
                                                       const std::u16string& path,
                                                       uint32_t access) {
  const LetterTarget& t = where.letter;
  // A letter that leads to no volume or partition cannot be opened: a network letter reads as not
  // found, others as not ready.
  if (t.kind == LetterTarget::Kind::Other)
    return lwp::Fail(t.driveType == win::DRIVE_REMOTE_ ? win::ERROR_FILE_NOT_FOUND_
                                                       : win::ERROR_NOT_READY_);
  // Volume -1 makes the handle answer for the partition alone, and where.volume is not used.
  if (t.kind == LetterTarget::Kind::RawPartition)
    return std::unique_ptr<Handle>(
        std::make_unique<DiskHandle>(this, Utf8(path), -1, t.disk, t.partition));
  const SimVolume& v = volumes_[where.volume];
  if (auto it = v.failing.find("Open"); it != v.failing.end())
    return lwp::Fail(it->second);
  // A volume on several partitions is read through its first extent. Without extents both stay 0,
  // the mark of a volume on no disk.
  uint32_t disk = 0, partition = 0;
  if (!v.extents.empty()) {
    disk = v.extents[0].disk;
    partition = v.extents[0].partition;
  }
  auto handle = std::make_unique<DiskHandle>(this, Utf8(path), where.volume, disk, partition);
  handle->SetWritable(WantsWrite(access));
  return std::unique_ptr<Handle>(std::move(handle));
}

}  // namespace lwp
