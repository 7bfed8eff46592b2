// A regf hive file read straight from the Linux disk through hivex, for those who look at a hive
// as the PC would find it on its disk: the model of the next start and the tests' store reader.
// (A hive loaded into the simulated registry is read once, by sim_hive.cpp, into its tree.)
#pragma once

#include <hivex.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lwp::hivefile {

struct HiveCloser {
  void operator()(hive_h* h) const { hivex_close(h); }
};
using Hive = std::unique_ptr<hive_h, HiveCloser>;

// Opens the file read-only; null when it is missing or not a hive.
Hive Open(const std::string& hostFile);

std::string NodeName(hive_h* h, hive_node_h node);
std::vector<hive_node_h> Children(hive_h* h, hive_node_h node);

struct RawValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;
};
// One value's bytes; none when it is not there or cannot be read.
std::optional<std::vector<uint8_t>> ValueBytes(hive_h* h, hive_node_h node, const char* name);
// Every value of a key by name; a value that cannot be read is left out.
std::map<std::string, RawValue> Values(hive_h* h, hive_node_h node);

}  // namespace lwp::hivefile
