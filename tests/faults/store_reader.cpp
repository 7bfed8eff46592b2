/*
 * Turns a store hive into plain maps through hivex, compares two such readings and decodes raw
 * element data into strings. ReadStoreFile walks the children of the Objects key and copies out
 * what the helpers above it find, so its result holds no hive handle and stays usable after the
 * hive is closed. GUIDs and element numbers are lower-cased as they are stored, and the two
 * lookups lower-case their argument to match. A missing type, record or element leaves its field
 * unset and does not fail the read.
 */
#include "tests/faults/store_reader.h"

#include <hivex.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "tests/support/test_bytes.h"

namespace lwp {

namespace {

// unique_ptr calls this only for a non-null handle, so a failed open never reaches hivex_close,
// and each return of ReadStoreFile after a successful open closes the hive.
struct HiveCloser {
  void operator()(hive_h* h) const { hivex_close(h); }
};
using Hive = std::unique_ptr<hive_h, HiveCloser>;

// hivex hands over a malloc'd string that the caller must free; a null name becomes an empty
// string, and free accepts the null.
std::string NodeName(hive_h* h, hive_node_h node) {
  char* name = hivex_node_name(h, node);
  std::string out = name ? name : "";
  std::free(name);
  return out;
}

std::optional<std::vector<uint8_t>> Value(hive_h* h, hive_node_h node, const char* name) {
  hive_value_h value = hivex_node_get_value(h, node, name);
  // Zero stands for an absent value as well as for a hivex error, so callers cannot tell the two
  // apart.
  if (!value)
    return std::nullopt;
  hive_type type;
  size_t length = 0;
  char* data = hivex_value_value(h, value, &type, &length);
  if (!data)
    return std::nullopt;
  std::vector<uint8_t> bytes(data, data + length);
  std::free(data);
  return bytes;
}

std::vector<hive_node_h> Children(hive_h* h, hive_node_h node) {
  std::vector<hive_node_h> out;
  if (hive_node_h* children = hivex_node_children(h, node)) {
    // The array hivex returns ends with a zero handle. When the call fails the result is empty,
    // just as for a node without children.
    for (size_t i = 0; children[i]; ++i) out.push_back(children[i]);
    std::free(children);
  }
  return out;
}

// Every key and value below `node`, sorted by name, one a line.
void DumpTree(hive_h* h, hive_node_h node, const std::string& path, std::string& out) {
  std::vector<std::pair<std::string, std::string>> values;
  if (hive_value_h* list = hivex_node_values(h, node)) {
    for (size_t i = 0; list[i]; ++i) {
      char* key = hivex_value_key(h, list[i]);
      hive_type type;
      size_t length = 0;
      char* data = hivex_value_value(h, list[i], &type, &length);
      // The type number goes in front of the bytes, so equal bytes of different types give
      // different text. The explicit length keeps NUL bytes that a plain C string would lose.
      values.emplace_back(key ? key : "",
                          std::to_string(int(type)) + ":" + std::string(data ? data : "", length));
      std::free(key);
      std::free(data);
    }
    std::free(list);
  }
  // Sorting makes the text independent of the order in which hivex lists values, so two dumps can
  // be compared as strings.
  std::sort(values.begin(), values.end());
  for (const auto& [name, data] : values) out += path + "|" + name + "=" + data + "\n";
  std::vector<std::pair<std::string, hive_node_h>> children;
  for (hive_node_h child : Children(h, node))
    children.emplace_back(AsciiLower(NodeName(h, child)), child);
  std::sort(children.begin(), children.end());
  for (const auto& [name, child] : children) DumpTree(h, child, path + "\\" + name, out);
}

// A zero `before` (no such key) counts as not marked. The data must be exactly the four bytes of a
// little-endian 1; the value's type is not looked at.
bool MarkedWhole(hive_h* h, hive_node_h before) {
  std::optional<std::vector<uint8_t>> whole = before ? Value(h, before, "Whole") : std::nullopt;
  return whole && *whole == std::vector<uint8_t>{1, 0, 0, 0};
}

}  // namespace

const std::vector<uint8_t>* StoreObject::Element(const std::string& number) const {
  auto it = elements.find(AsciiLower(number));
  return it == elements.end() ? nullptr : &it->second;
}

const StoreObject* StoreFile::Object(const std::string& guid) const {
  auto it = objects.find(AsciiLower(guid));
  return it == objects.end() ? nullptr : &it->second;
}

std::optional<StoreFile> ReadStoreFile(const std::string& hostFile) {
  Hive hive(hivex_open(hostFile.c_str(), 0));
  if (!hive)
    return std::nullopt;
  hive_h* h = hive.get();
  hive_node_h objects = hivex_node_get_child(h, hivex_root(h), "Objects");
  if (!objects)
    return std::nullopt;
  StoreFile store;
  for (hive_node_h node : Children(h, objects)) {
    // The entry is created before anything is read, so an object without a Description still
    // appears, with no type.
    StoreObject& object = store.objects[AsciiLower(NodeName(h, node))];
    if (hive_node_h description = hivex_node_get_child(h, node, "Description")) {
      std::optional<std::vector<uint8_t>> type = Value(h, description, "Type");
      // Assembled as little-endian: bytes 03 00 20 10 give 0x10200003. Data of another length
      // leaves the type unset.
      if (type && type->size() == 4)
        object.type = uint32_t((*type)[0]) | uint32_t((*type)[1]) << 8 |
                      uint32_t((*type)[2]) << 16 | uint32_t((*type)[3]) << 24;
    }
    if (hive_node_h record = hivex_node_get_child(h, node, "Brackwell")) {
      for (const char* name : {"Before", "Before.new"}) {
        hive_node_h before = hivex_node_get_child(h, record, name);
        if (MarkedWhole(h, before)) {
          // DumpTree appends to its string, so the optional must hold one first.
          object.record.emplace();
          DumpTree(h, before, "", *object.record);
          break;
        }
      }
    }
    if (hive_node_h elements = hivex_node_get_child(h, node, "Elements")) {
      for (hive_node_h element : Children(h, elements)) {
        if (std::optional<std::vector<uint8_t>> data = Value(h, element, "Element"))
          object.elements[AsciiLower(NodeName(h, element))] = std::move(*data);
      }
    }
  }
  return store;
}

std::string ElementText(const std::vector<uint8_t>& data) {
  std::string out;
  // Stopping at i + 1 leaves out an odd last byte instead of reading past the end.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t c = char16_t(data[i] | data[i + 1] << 8);
    if (c == 0)
      break;
    out.push_back(c < 0x80 ? char(c) : '?');
  }
  return out;
}

std::vector<std::string> ElementStrings(const std::vector<uint8_t>& data) {
  std::vector<std::string> out;
  std::string current;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t c = char16_t(data[i] | data[i + 1] << 8);
    if (c != 0) {
      current.push_back(c < 0x80 ? char(c) : '?');
    } else if (current.empty()) {
      // For "a", NUL, "b", NUL, NUL the second NUL stores "b" and clears `current`, so the third
      // finds it empty and stops.
      break;  // the list's end
    } else {
      out.push_back(current);
      current.clear();
    }
  }
  // Keeps a last string whose terminating NUL is missing.
  if (!current.empty())
    out.push_back(current);
  return out;
}

// Missing objects are reported first, then the rest in GUID order, type before elements. The
// installation record is not compared.
std::string StoreChange(const StoreFile& before, const StoreFile& after) {
  for (const auto& [guid, object] : before.objects)
    if (!after.objects.count(guid))
      return "object " + guid + " is gone";
  for (const auto& [guid, object] : after.objects) {
    auto earlier = before.objects.find(guid);
    if (earlier == before.objects.end())
      return "object " + guid + " is new";
    if (object.type != earlier->second.type)
      return "object " + guid + " has another type";
    if (object.elements != earlier->second.elements) {
      for (const auto& [number, data] : object.elements) {
        auto then = earlier->second.elements.find(number);
        if (then == earlier->second.elements.end())
          return "element " + number + " of " + guid + " is new";
        if (then->second != data)
          return "element " + number + " of " + guid + " changed";
      }
      // No element of `after` is new or changed here, so the maps can differ only by one that
      // `before` alone has: {11, 12} against {11}.
      return "an element of " + guid + " is gone";
    }
  }
  return "";
}

}  // namespace lwp
