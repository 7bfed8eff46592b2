/*
 * Turns hivex's C results into C++ values: the readers copy what hivex allocated and free it at
 * once, so callers own plain strings, vectors and maps. Node handles stay meaningful only while
 * their hive is open.
 */
#include "platform/sim/hive_file.h"

#include <cstdlib>

namespace lwp::hivefile {

Hive Open(const std::string& hostFile) {
  // Flags of 0 ask for no write access; a failed open gives null, for which unique_ptr runs no
  // closer.
  return Hive(hivex_open(hostFile.c_str(), 0));
}

std::string NodeName(hive_h* h, hive_node_h node) {
  char* name = hivex_node_name(h, node);
  std::string text = name ? name : "";
  std::free(name);
  return text;
}

std::vector<hive_node_h> Children(hive_h* h, hive_node_h node) {
  std::vector<hive_node_h> out;
  if (hive_node_h* children = hivex_node_children(h, node)) {
    // A zero handle ends the array, so a key without subkeys gives the same empty vector as a
    // failed read.
    for (size_t i = 0; children[i]; ++i) out.push_back(children[i]);
    std::free(children);
  }
  return out;
}

std::optional<std::vector<uint8_t>> ValueBytes(hive_h* h, hive_node_h node, const char* name) {
  hive_value_h value = hivex_node_get_value(h, node, name);
  if (!value)
    return std::nullopt;
  hive_type type;
  size_t length = 0;
  char* data = hivex_value_value(h, value, &type, &length);
  if (!data)
    return std::nullopt;
  std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(data),
                             reinterpret_cast<uint8_t*>(data) + length);
  std::free(data);
  return bytes;
}

std::map<std::string, RawValue> Values(hive_h* h, hive_node_h node) {
  std::map<std::string, RawValue> out;
  if (hive_value_h* list = hivex_node_values(h, node)) {
    for (size_t i = 0; list[i]; ++i) {
      char* key = hivex_value_key(h, list[i]);
      hive_type type;
      size_t length = 0;
      char* data = hivex_value_value(h, list[i], &type, &length);
      // Names differing only in case stay separate; a repeated name keeps the later value.
      if (key && data)
        out[key] = RawValue{uint32_t(type), std::vector<uint8_t>(data, data + length)};
      std::free(key);
      std::free(data);
    }
    std::free(list);
  }
  return out;
}

}  // namespace lwp::hivefile
