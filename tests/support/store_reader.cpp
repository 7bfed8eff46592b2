/*
 * Reads a store's hive into plain maps and compares such maps. ReadStoreFile walks the children of
 * the Objects key and has ReadObject sort each one's subkeys into type, elements, record and other
 * keys. Object and element names are lower-cased on the way in, and the lookups lower-case what
 * they are asked for, so case never decides a match. StoreDifference works on those maps alone,
 * while HiveLines goes back to the file and lists the whole tree, with names as stored.
 */
#include "tests/support/store_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/sim/hive_file.h"
#include "tests/support/test_bytes.h"
#include "text/utf16_bytes.h"
#include "text/wide.h"

namespace lwp {

namespace {

using hivefile::Children;
using hivefile::NodeName;

// Every value of a key by name; a value that cannot be read is left out.
std::map<std::string, StoreValue> Values(hive_h* h, hive_node_h node) {
  // The map orders values by name, so the order in which the hive stores them shows in no dump or
  // comparison.
  std::map<std::string, StoreValue> out;
  for (auto& [name, value] : hivefile::Values(h, node))
    out[name] = StoreValue{value.type, std::move(value.data)};
  return out;
}

std::string Hex(const std::vector<uint8_t>& data) {
  std::string out;
  char digits[3];
  for (uint8_t b : data) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    out += digits;
  }
  return out;
}

// Every key and value below `node`, children in order of lower-case name, one a line.
void DumpTree(hive_h* h, hive_node_h node, const std::string& path, std::string& out) {
  // The data goes in as raw bytes, so the text may hold NULs and line breaks and serves for
  // comparing, not for parsing. The starting node has an empty path: its own values begin with
  // "|", those of a child Sub with "\sub|".
  for (const auto& [name, value] : Values(h, node))
    out += path + "|" + name + "=" + std::to_string(value.type) + ":" +
           std::string(value.data.begin(), value.data.end()) + "\n";
  std::vector<std::pair<std::string, hive_node_h>> children;
  for (hive_node_h child : Children(h, node))
    children.emplace_back(AsciiLower(NodeName(h, child)), child);
  // Sorted by lower-case name, so two records that differ just in the order or case of their keys
  // give the same text.
  std::sort(children.begin(), children.end());
  for (const auto& [name, child] : children) DumpTree(h, child, path + "\\" + name, out);
}

// True when the key has a value named exactly "Whole" whose data is the four bytes 1, 0, 0, 0. The
// value's type is not looked at, and a missing key (node 0) counts as not whole.
bool MarkedWhole(hive_h* h, hive_node_h before) {
  if (!before)
    return false;
  const std::map<std::string, StoreValue> values = Values(h, before);
  auto whole = values.find("Whole");
  return whole != values.end() && whole->second.data == std::vector<uint8_t>{1, 0, 0, 0};
}

// Sorts the subkeys of one object by lower-case name. Subkeys without values leave no trace in
// otherKeys, and keys nested deeper are read just for elements and the record.
StoreObject ReadObject(hive_h* h, hive_node_h node) {
  StoreObject object;
  for (hive_node_h key : Children(h, node)) {
    const std::string name = NodeName(h, key);
    const std::string lower = AsciiLower(name);
    if (lower == "elements") {
      for (hive_node_h element : Children(h, key)) {
        std::map<std::string, StoreValue> values = Values(h, element);
        // An element key without an "Element" value is left out, so to the tests it is the same as
        // no element.
        if (auto data = values.find("Element"); data != values.end())
          object.elements[AsciiLower(NodeName(h, element))] = std::move(data->second);
      }
      continue;
    }
    std::map<std::string, StoreValue> values = Values(h, key);
    if (lower == "description") {
      if (auto type = values.find("Type"); type != values.end()) {
        const std::vector<uint8_t>& t = type->second.data;
        // Stored little-endian: bytes 03 00 20 10 give 0x10200003. Data of any other length leaves
        // the type unset.
        if (t.size() == 4)
          object.type =
              uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24;
        // Taken out so that the type is not reported a second time as one of the other keys'
        // values.
        values.erase(type);
      }
      if (values.empty())
        continue;
    }
    if (lower == "brackwell") {
      // The order matters: "Before" wins when both are whole, and "Before.new" counts just when
      // "Before" is missing or not marked. Values lying directly in this key still go to otherKeys
      // below.
      for (const char* before : {"Before", "Before.new"}) {
        hive_node_h part = hivex_node_get_child(h, key, before);
        if (MarkedWhole(h, part)) {
          object.record.emplace();
          DumpTree(h, part, "", *object.record);
          break;
        }
      }
    }
    if (!values.empty())
      object.otherKeys[name] = std::move(values);
  }
  return object;
}

// Adds a key's line, then its values, then its children, in the order the hive gives them;
// HiveLines sorts the result. The root's path is empty, so its line is "K", a tab and nothing
// more.
void Lines(hive_h* h, hive_node_h node, const std::string& path, std::vector<std::string>& out) {
  out.push_back("K\t" + path);
  for (const auto& [name, value] : Values(h, node))
    out.push_back("V\t" + path + "\t" + name + "\t" + std::to_string(value.type) + "\t" +
                  Hex(value.data));
  for (hive_node_h child : Children(h, node))
    Lines(h, child, path + "\\" + NodeName(h, child), out);
}

bool SameValue(const StoreValue& a, const StoreValue& b) {
  return a.type == b.type && a.data == b.data;
}

}  // namespace

std::u16string StoreValue::Text() const {
  return TextOfBytes(data);
}

std::vector<std::u16string> StoreValue::Strings() const {
  return MultiStringsOfBytes(data);
}

// The pointer leads into this object's own map, so it must not outlive the object; null means no
// such element.
const StoreValue* StoreObject::Element(const std::string& number) const {
  auto it = elements.find(AsciiLower(number));
  return it == elements.end() ? nullptr : &it->second;
}

const StoreObject* StoreFile::Object(const std::string& guid) const {
  auto it = objects.find(AsciiLower(guid));
  return it == objects.end() ? nullptr : &it->second;
}

const StoreObject* StoreFile::Object(const std::u16string& guid) const {
  return Object(ToUtf8(guid));
}

std::optional<StoreFile> ReadStoreFile(const std::string& hostFile) {
  hivefile::Hive hive = hivefile::Open(hostFile);
  if (!hive)
    return std::nullopt;
  hive_h* h = hive.get();
  // hivex answers 0 for a child that is not there, which makes a hive of another kind end here as
  // nothing.
  hive_node_h objects = hivex_node_get_child(h, hivex_root(h), "Objects");
  if (!objects)
    return std::nullopt;
  StoreFile store;
  store.rootName = NodeName(h, hivex_root(h));
  for (hive_node_h node : Children(h, objects))
    store.objects[AsciiLower(NodeName(h, node))] = ReadObject(h, node);
  return store;
}

// Looks for lost objects first, then goes through the later store's objects, so each lookup in the
// earlier one can tell a new object from a changed one. The record and the root name take no part.
std::string StoreDifference(const StoreFile& before, const StoreFile& after) {
  for (const auto& [guid, object] : before.objects)
    if (!after.objects.count(guid))
      return "object " + guid + " is gone";
  for (const auto& [guid, object] : after.objects) {
    auto earlier = before.objects.find(guid);
    if (earlier == before.objects.end())
      return "object " + guid + " is new";
    const StoreObject& then = earlier->second;
    if (object.type != then.type)
      return "object " + guid + " changed its type";
    for (const auto& [element, value] : then.elements) {
      auto now = object.elements.find(element);
      if (now == object.elements.end())
        return "element " + element + " of " + guid + " is gone";
      if (!SameValue(value, now->second))
        return "element " + element + " of " + guid + " changed";
    }
    for (const auto& [element, value] : object.elements)
      if (!then.elements.count(element))
        return "element " + element + " of " + guid + " is new";
    // Equal counts let the loop below check one direction only. With keys A and B before and A and
    // C after, both counts are 2 and C is the one not found. The values within a key are compared
    // the same way.
    if (object.otherKeys.size() != then.otherKeys.size())
      return "the other keys of " + guid + " changed";
    for (const auto& [key, values] : object.otherKeys) {
      auto was = then.otherKeys.find(key);
      if (was == then.otherKeys.end() || was->second.size() != values.size())
        return "key " + key + " of " + guid + " changed";
      for (const auto& [name, value] : values)
        if (!was->second.count(name) || !SameValue(was->second.at(name), value))
          return "value " + name + " under " + key + " of " + guid + " changed";
    }
  }
  return "";
}

std::vector<std::string> HiveLines(const std::string& hostFile) {
  std::vector<std::string> lines;
  hivefile::Hive hive = hivefile::Open(hostFile);
  if (!hive)
    return lines;
  Lines(hive.get(), hivex_root(hive.get()), "", lines);
  // Sorting makes two hives with the same content compare equal however their keys are laid out in
  // the file.
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace lwp
