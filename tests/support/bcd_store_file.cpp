/*
 * Edits BCD store files on the host through hivex and builds the binary elements that name a
 * partition of a simulated disk. An edit opens the hive for writing, walks from the root to the
 * element's key, changes it in memory and commits. Until the commit the file is untouched, so a
 * step that fails before it leaves the store as it was. PointLoaderAt joins the two halves,
 * writing one built device element under two keys.
 */
#include "tests/support/bcd_store_file.h"

#include <hivex.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/support/machine.h"
#include "text/wide.h"

#include "tests/support/test_bytes.h"

namespace lwp {

namespace {

// Closing a hive drops changes that were not committed, which is what makes the early returns
// below leave the file alone. unique_ptr does not call this for a null handle, so a failed open
// needs no special case.
struct HiveCloser {
  void operator()(hive_h* h) const { hivex_close(h); }
};
using Hive = std::unique_ptr<hive_h, HiveCloser>;

// hivex reports a missing child as node 0, and a failed add also gives 0, so callers test just for
// 0.
hive_node_h ChildOrMake(hive_h* h, hive_node_h parent, const std::string& name) {
  hive_node_h child = hivex_node_get_child(h, parent, name.c_str());
  if (child)
    return child;
  return hivex_node_add_child(h, parent, name.c_str());
}

// Opens a store file for writing and walks to Objects\<object>\Elements\<element>.
hive_node_h ElementNode(hive_h* h, const std::u16string& object, const std::u16string& element,
                        bool make) {
  hive_node_h node = hivex_root(h);
  for (const std::string& name :
       {std::string("Objects"), ToUtf8(object), std::string("Elements"), ToUtf8(element)}) {
    // Without make, the walk stops at the first missing level and adds nothing.
    hive_node_h next =
        make ? ChildOrMake(h, node, name) : hivex_node_get_child(h, node, name.c_str());
    if (!next)
      return 0;
    node = next;
  }
  return node;
}

}  // namespace

std::string FixtureStorePath(const std::string& name) {
  return FixturePath("bcd/" + name);
}

bool SetStoreElement(const std::string& hostFile, const std::u16string& object,
                     const std::u16string& element, uint32_t type,
                     const std::vector<uint8_t>& data) {
  Hive h(hivex_open(hostFile.c_str(), HIVEX_OPEN_WRITE));
  if (!h)
    return false;
  hive_node_h node = ElementNode(h.get(), object, element, true);
  if (!node)
    return false;
  hive_set_value value;
  // hivex's struct has non-const pointers, hence the casts.
  value.key = const_cast<char*>("Element");
  value.t = static_cast<hive_type>(type);
  value.len = data.size();
  value.value = reinterpret_cast<char*>(const_cast<uint8_t*>(data.data()));
  if (hivex_node_set_value(h.get(), node, &value, 0) != 0)
    return false;
  // A null name writes the changes back to the file the hive was opened from.
  return hivex_commit(h.get(), nullptr, 0) == 0;
}

bool DeleteStoreElement(const std::string& hostFile, const std::u16string& object,
                        const std::u16string& element) {
  Hive h(hivex_open(hostFile.c_str(), HIVEX_OPEN_WRITE));
  if (!h)
    return false;
  // The walk must not make keys here: an absent element then gives false instead of being created
  // and deleted.
  hive_node_h node = ElementNode(h.get(), object, element, false);
  if (!node || hivex_node_delete_child(h.get(), node) != 0)
    return false;
  return hivex_commit(h.get(), nullptr, 0) == 0;
}

std::vector<uint8_t> DiskIdentifier(const SimDisk& disk) {
  std::vector<uint8_t> id(16, 0);
  if (disk.style == win::PARTITION_STYLE_GPT_) {
    disk.gptDiskId.ToBytes(id.data());
  } else {
    // An MBR signature fills the first four bytes, low byte first, and the other twelve stay zero:
    // 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i) id[i] = uint8_t(disk.mbrSignature >> (8 * i));
  }
  return id;
}

std::vector<uint8_t> PartitionIdentifier(const SimDisk& disk, uint32_t partitionNumber) {
  // A partition number the disk does not have leaves all 16 bytes zero; no error is reported.
  std::vector<uint8_t> id(16, 0);
  for (const SimPartition& p : disk.partitions) {
    if (p.number != partitionNumber)
      continue;
    if (disk.style == win::PARTITION_STYLE_GPT_) {
      p.gptId.ToBytes(id.data());
    } else {
      // An MBR partition is named by its byte offset, low byte first: 1 MiB, 0x100000, becomes 00
      // 00 10 and then zeros.
      for (int i = 0; i < 8; ++i) id[i] = uint8_t(uint64_t(p.offset) >> (8 * i));
    }
  }
  return id;
}

std::vector<uint8_t> PartitionDeviceElement(const SimDisk& disk, uint32_t partitionNumber) {
  std::vector<uint8_t> e(88, 0);
  auto put32 = [&e](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) e[at + i] = uint8_t(v >> (8 * i));
  };
  put32(0x10, 6);
  // 72 is what remains of the 88 bytes after the first 16.
  put32(0x18, 72);
  std::vector<uint8_t> partition = PartitionIdentifier(disk, partitionNumber);
  std::vector<uint8_t> diskId = DiskIdentifier(disk);
  std::memcpy(e.data() + 0x20, partition.data(), 16);
  // This word must agree with the kind of identifiers copied around it: 0 for GPT, 1 for any other
  // style.
  put32(0x34, disk.style == win::PARTITION_STYLE_GPT_ ? 0 : 1);
  std::memcpy(e.data() + 0x38, diskId.data(), 16);
  return e;
}

bool PointLoaderAt(const std::string& hostFile, const std::u16string& loader, const SimDisk& disk,
                   uint32_t partitionNumber) {
  std::vector<uint8_t> device = PartitionDeviceElement(disk, partitionNumber);
  // Each call commits by itself, so if the second fails the first element stays changed in the
  // file.
  return SetStoreElement(hostFile, loader, u"11000001", win::REG_BINARY_, device) &&
         SetStoreElement(hostFile, loader, u"21000001", win::REG_BINARY_, device);
}

}  // namespace lwp
