#include "tests/support/bcd_store_file.h"

#include <hivex.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "tests/support/machine.h"
#include "text/wide.h"

#include "tests/support/test_bytes.h"

namespace lwp {

namespace {

struct HiveCloser {
  void operator()(hive_h* h) const { hivex_close(h); }
};
using Hive = std::unique_ptr<hive_h, HiveCloser>;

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
    hive_node_h next =
        make ? ChildOrMake(h, node, name) : hivex_node_get_child(h, node, name.c_str());
    if (!next)
      return 0;
    node = next;
  }
  return node;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(uint8_t(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return out;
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
  value.key = const_cast<char*>("Element");
  value.t = static_cast<hive_type>(type);
  value.len = data.size();
  value.value = reinterpret_cast<char*>(const_cast<uint8_t*>(data.data()));
  if (hivex_node_set_value(h.get(), node, &value, 0) != 0)
    return false;
  return hivex_commit(h.get(), nullptr, 0) == 0;
}

bool DeleteStoreElement(const std::string& hostFile, const std::u16string& object,
                        const std::u16string& element) {
  Hive h(hivex_open(hostFile.c_str(), HIVEX_OPEN_WRITE));
  if (!h)
    return false;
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
    for (int i = 0; i < 4; ++i) id[i] = uint8_t(disk.mbrSignature >> (8 * i));
  }
  return id;
}

std::vector<uint8_t> PartitionIdentifier(const SimDisk& disk, uint32_t partitionNumber) {
  std::vector<uint8_t> id(16, 0);
  for (const SimPartition& p : disk.partitions) {
    if (p.number != partitionNumber)
      continue;
    if (disk.style == win::PARTITION_STYLE_GPT_) {
      p.gptId.ToBytes(id.data());
    } else {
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
  put32(0x18, 72);
  std::vector<uint8_t> partition = PartitionIdentifier(disk, partitionNumber);
  std::vector<uint8_t> diskId = DiskIdentifier(disk);
  std::memcpy(e.data() + 0x20, partition.data(), 16);
  put32(0x34, disk.style == win::PARTITION_STYLE_GPT_ ? 0 : 1);
  std::memcpy(e.data() + 0x38, diskId.data(), 16);
  return e;
}

bool PointLoaderAt(const std::string& hostFile, const std::u16string& loader, const SimDisk& disk,
                   uint32_t partitionNumber) {
  std::vector<uint8_t> device = PartitionDeviceElement(disk, partitionNumber);
  return SetStoreElement(hostFile, loader, u"11000001", win::REG_BINARY_, device) &&
         SetStoreElement(hostFile, loader, u"21000001", win::REG_BINARY_, device);
}

std::u16string DumpedValue::Text() const {
  std::u16string s;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t c = char16_t(data[i] | data[i + 1] << 8);
    if (!c)
      break;
    s.push_back(c);
  }
  return s;
}

std::vector<std::u16string> DumpedValue::Strings() const {
  std::vector<std::u16string> out;
  std::u16string current;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t c = char16_t(data[i] | data[i + 1] << 8);
    if (c) {
      current.push_back(c);
    } else {
      if (current.empty())
        break;
      out.push_back(current);
      current.clear();
    }
  }
  if (!current.empty())
    out.push_back(current);
  return out;
}

const DumpedObject* DumpedStore::Object(const std::u16string& guid) const {
  auto it = objects.find(AsciiLower(ToUtf8(guid)));
  return it == objects.end() ? nullptr : &it->second;
}

std::optional<DumpedStore> ReadStoreIndependently(const std::string& hostFile) {
  const char* source = std::getenv("LWP_SOURCE_DIR");
  std::string script = std::string(source ? source : ".") + "/tests/support/bcd_dump.py";
  // The system's own Python carries the Debian hivex binding.
  std::string command = "/usr/bin/python3 '" + script + "' '" + hostFile + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return std::nullopt;
  std::string output;
  char chunk[4096];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  if (pclose(pipe) != 0)
    return std::nullopt;

  DumpedStore store;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) f.push_back(field);
    if (f.size() == 2 && f[0] == "R")
      store.rootName = f[1];
    if (f.size() < 4 || f[0] != "V")
      continue;
    // f[1]: \Objects\{guid}\Description or \Objects\{guid}\Elements\<element> or other keys.
    std::vector<std::string> parts;
    std::istringstream path(f[1]);
    std::string part;
    while (std::getline(path, part, '\\'))
      if (!part.empty())
        parts.push_back(part);
    if (parts.size() < 3 || AsciiLower(parts[0]) != "objects")
      continue;
    DumpedValue value;
    value.type = uint32_t(std::stoul(f[3]));
    value.data = FromHex(f.size() > 4 ? f[4] : "");
    DumpedObject& object = store.objects[AsciiLower(parts[1])];
    if (parts.size() == 3 && AsciiLower(parts[2]) == "description" && f[2] == "Type" &&
        value.data.size() == 4) {
      object.type = uint32_t(value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                             uint32_t(value.data[3]) << 24);
    } else if (parts.size() == 4 && AsciiLower(parts[2]) == "elements" && f[2] == "Element") {
      object.elements[AsciiLower(parts[3])] = value;
    } else if (parts.size() == 3) {
      object.otherKeys[parts[2]][f[2]] = value;
    }
  }
  return store;
}

std::string StoreDifference(const DumpedStore& before, const DumpedStore& after) {
  auto sameValue = [](const DumpedValue& a, const DumpedValue& b) {
    return a.type == b.type && a.data == b.data;
  };
  for (const auto& [guid, object] : before.objects)
    if (!after.objects.count(guid))
      return "object " + guid + " is gone";
  for (const auto& [guid, object] : after.objects) {
    auto earlier = before.objects.find(guid);
    if (earlier == before.objects.end())
      return "object " + guid + " is new";
    if (object.type != earlier->second.type)
      return "object " + guid + " changed its type";
    for (const auto& [element, value] : earlier->second.elements) {
      auto now = object.elements.find(element);
      if (now == object.elements.end())
        return "element " + element + " of " + guid + " is gone";
      if (!sameValue(value, now->second))
        return "element " + element + " of " + guid + " changed";
    }
    for (const auto& [element, value] : object.elements)
      if (!earlier->second.elements.count(element))
        return "element " + element + " of " + guid + " is new";
    if (object.otherKeys.size() != earlier->second.otherKeys.size())
      return "the other keys of " + guid + " changed";
    for (const auto& [key, values] : object.otherKeys) {
      auto then = earlier->second.otherKeys.find(key);
      if (then == earlier->second.otherKeys.end() || then->second.size() != values.size())
        return "key " + key + " of " + guid + " changed";
      for (const auto& [name, value] : values)
        if (!then->second.count(name) || !sameValue(then->second.at(name), value))
          return "value " + name + " under " + key + " of " + guid + " changed";
    }
  }
  return "";
}

}  // namespace lwp
