/*
 * Lets fuzz input stand in for what a disk reports about itself and for chosen sectors.
 * ReadDiskAnswers parses the input into a DiskAnswers, AnsweringDisk wraps a handle so that it
 * replies from them, and DiskAnswerBytes goes the other way, querying a disk to produce input of
 * the same layout. The fields come as device, descriptor, layout header, partition entries, then
 * sectors up to the end, and both directions must agree on that order. The leading shape byte is
 * written here but not consumed by ReadDiskAnswers.
 */
#include "fuzz/disk_answers.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "tests/support/forwarding_handle.h"

namespace lwp::fuzz {

namespace {

// Three 32-bit fields and a 16-byte GUID: 12 + 16.
constexpr size_t kLayoutHeaderBytes = 28;
// The sum of the fields taken per entry: 24 bytes of offsets, length, number and style, 4 single
// bytes, 4 of hidden sectors, 32 of GUIDs and 8 of attributes.
constexpr size_t kEntryBytes = 72;
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kLargeBuffer = 1 << 16;

// Little-endian fields of a zero-padded record.
struct Cursor {
  std::vector<uint8_t> bytes;
  size_t at = 0;
  // The resize pads a short field with zeros and cuts a long one. Take and TakeGuid check no
  // bounds, so the sizes read from a cursor must not add up to more than `size`.
  Cursor(std::vector<uint8_t> b, size_t size) : bytes(std::move(b)) { bytes.resize(size, 0); }
  uint64_t Take(int count) {
    uint64_t v = 0;
    for (int i = 0; i < count; ++i) v |= uint64_t(bytes[at++]) << (8 * i);
    return v;
  }
  Guid TakeGuid() {
    Guid g = Guid::FromBytes(&bytes[at]);
    at += 16;
    return g;
  }
};

void Put(std::vector<uint8_t>& out, uint64_t value, int count) {
  for (int i = 0; i < count; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void PutGuid(std::vector<uint8_t>& out, const Guid& g) {
  uint8_t bytes[16];
  g.ToBytes(bytes);
  out.insert(out.end(), bytes, bytes + 16);
}

// The disk's own handle for everything the input does not answer.
class Answering final : public ForwardingHandle {
 public:
  Answering(std::unique_ptr<Handle> real, const DiskAnswers& answers)
      : ForwardingHandle(std::move(real)), answers_(answers) {}

  // An answer is found only by the exact position: one stored for offset 512 does not serve a read
  // that starts at 0 and runs past it. An answer shorter than `count` gives a short read, and an
  // empty one succeeds with 0 bytes.
  Result<uint32_t> ReadInto(uint8_t* buffer, uint32_t count) override {
    auto given = answers_.sectors.find(position_);
    if (given == answers_.sectors.end())
      return inner().ReadInto(buffer, count);
    uint32_t bytes = uint32_t(std::min<size_t>(given->second.size(), count));
    if (bytes)
      std::memcpy(buffer, given->second.data(), bytes);
    position_ += bytes;
    return bytes;
  }
  // Both positions are set, since the next read may be answered from the input or by the inner
  // handle.
  Result<> SeekFromStart(int64_t offset) override {
    position_ = offset;
    return inner().SeekFromStart(offset);
  }
  // An answer the input leaves out is a request the device refuses.
  Result<FsDeviceInformation> QueryFsDeviceInformation() override {
    if (!answers_.device)
      return Fail(win::ERROR_INVALID_FUNCTION_);
    return *answers_.device;
  }
  Result<std::vector<uint8_t>> QueryStorageDeviceDescriptor(uint32_t bufferBytes) override {
    if (!answers_.descriptor)
      return Fail(win::ERROR_INVALID_FUNCTION_);
    // Windows cuts the descriptor at the caller's buffer.
    std::vector<uint8_t> bytes = *answers_.descriptor;
    if (bytes.size() > bufferBytes)
      bytes.resize(bufferBytes);
    return bytes;
  }
  Result<DriveLayoutInformationEx> GetDriveLayoutEx(uint32_t) override {
    if (!answers_.layout)
      return Fail(win::ERROR_INVALID_FUNCTION_);
    return *answers_.layout;
  }

 private:
  // Held by reference, so the answers must outlive the handle.
  const DiskAnswers& answers_;
  int64_t position_ = 0;
};

}  // namespace

DiskAnswers ReadDiskAnswers(FieldReader& input) {
  DiskAnswers answers;
  if (auto device = input.Next()) {
    Cursor c(*device, 8);
    // Braced initialisation evaluates its parts from left to right, which makes the first four
    // bytes the device type.
    answers.device = FsDeviceInformation{uint32_t(c.Take(4)), uint32_t(c.Take(4))};
  }
  answers.descriptor = input.Next();
  // Both fields are taken even when the header is absent, so that the sectors after them stay in
  // place; entries without a header are then ignored.
  std::optional<std::vector<uint8_t>> header = input.Next();
  std::optional<std::vector<uint8_t>> entries = input.Next();
  if (header) {
    Cursor c(*header, kLayoutHeaderBytes);
    DriveLayoutInformationEx layout;
    layout.partitionStyle = uint32_t(c.Take(4));
    // The count is kept as given: the reader must not trust it beyond the entries present.
    layout.partitionCount = uint32_t(c.Take(4));
    layout.mbrSignature = uint32_t(c.Take(4));
    layout.gptDiskId = c.TakeGuid();
    // A partial entry at the end is dropped: 150 bytes give 2 entries and leave 6 unused.
    size_t count = entries ? entries->size() / kEntryBytes : 0;
    for (size_t i = 0; i < count; ++i) {
      Cursor e(std::vector<uint8_t>(entries->begin() + i * kEntryBytes,
                                    entries->begin() + (i + 1) * kEntryBytes),
               kEntryBytes);
      PartitionInformationEx entry;
      entry.startingOffset = int64_t(e.Take(8));
      entry.partitionLength = int64_t(e.Take(8));
      entry.partitionNumber = uint32_t(e.Take(4));
      entry.partitionStyle = uint32_t(e.Take(4));
      entry.mbrPartitionType = uint8_t(e.Take(1));
      entry.mbrBootIndicator = e.Take(1) != 0;
      entry.mbrRecognizedPartition = e.Take(1) != 0;
      entry.rewritePartition = e.Take(1) != 0;
      entry.mbrHiddenSectors = uint32_t(e.Take(4));
      entry.gptPartitionType = e.TakeGuid();
      entry.gptPartitionId = e.TakeGuid();
      entry.gptAttributes = e.Take(8);
      layout.partitionEntry.push_back(entry);
    }
    answers.layout = layout;
  }
  while (!input.AtEnd()) {
    std::optional<std::vector<uint8_t>> sector = input.Next();
    // A field under 8 bytes cannot hold its offset and is skipped. One of exactly 8 is kept as an
    // empty answer, which reads as 0 bytes.
    if (!sector || sector->size() < 8)
      continue;
    Cursor c(*sector, 8);
    int64_t offset = int64_t(c.Take(8));
    // When an offset is given twice, the later sector replaces the earlier.
    answers.sectors[offset] = std::vector<uint8_t>(sector->begin() + 8, sector->end());
  }
  return answers;
}

std::vector<uint8_t> DiskAnswerBytes(Handle& disk, uint8_t shape) {
  std::vector<uint8_t> out{shape};
  if (auto device = disk.QueryFsDeviceInformation()) {
    std::vector<uint8_t> field;
    Put(field, device->deviceType, 4);
    Put(field, device->characteristics, 4);
    AppendField(out, field);
  } else {
    // A refused query becomes an absent field, which on replay is refused again.
    AppendField(out, std::nullopt);
  }
  if (Result<std::vector<uint8_t>> descriptor = disk.QueryStorageDeviceDescriptor(kLargeBuffer))
    AppendField(out, *descriptor);
  else
    AppendField(out, std::nullopt);
  Result<DriveLayoutInformationEx> layout = disk.GetDriveLayoutEx(kLargeBuffer);
  // The first two sectors are sampled, where a disk with 512-byte sectors keeps its MBR and GPT
  // header, and below also the first sector of each partition with a positive length.
  std::vector<int64_t> offsets = {0, kSectorBytes};
  if (layout) {
    std::vector<uint8_t> header, entries;
    Put(header, layout->partitionStyle, 4);
    Put(header, layout->partitionCount, 4);
    Put(header, layout->mbrSignature, 4);
    PutGuid(header, layout->gptDiskId);
    for (const PartitionInformationEx& e : layout->partitionEntry) {
      Put(entries, uint64_t(e.startingOffset), 8);
      Put(entries, uint64_t(e.partitionLength), 8);
      Put(entries, e.partitionNumber, 4);
      Put(entries, e.partitionStyle, 4);
      Put(entries, e.mbrPartitionType, 1);
      Put(entries, e.mbrBootIndicator, 1);
      Put(entries, e.mbrRecognizedPartition, 1);
      Put(entries, e.rewritePartition, 1);
      Put(entries, e.mbrHiddenSectors, 4);
      PutGuid(entries, e.gptPartitionType);
      PutGuid(entries, e.gptPartitionId);
      Put(entries, e.gptAttributes, 8);
      if (e.partitionLength > 0)
        offsets.push_back(e.startingOffset);
    }
    AppendField(out, header);
    AppendField(out, entries);
  } else {
    // Two absent fields stand for the header and the entries, or the first sector would be parsed
    // as one of them.
    AppendField(out, std::nullopt);
    AppendField(out, std::nullopt);
  }
  for (int64_t offset : offsets) {
    // A sector that cannot be reached or read is simply left out: each sector field carries its
    // own offset, so the others do not depend on it.
    if (!disk.SeekFromStart(offset))
      continue;
    Result<std::vector<uint8_t>> sector = disk.Read(kSectorBytes);
    if (!sector)
      continue;
    std::vector<uint8_t> field;
    Put(field, uint64_t(offset), 8);
    // A full read makes a field of 520 bytes, 8 of offset and 512 of data.
    field.insert(field.end(), sector->begin(), sector->end());
    AppendField(out, field);
  }
  return out;
}

std::unique_ptr<Handle> AnsweringDisk(std::unique_ptr<Handle> real, const DiskAnswers& answers) {
  return std::make_unique<Answering>(std::move(real), answers);
}

}  // namespace lwp::fuzz
