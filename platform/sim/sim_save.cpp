// Writing a machine out as a description (docs/machine-format.md, "Saved machines").
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/sim/sim_description.h"
#include "platform/sim/sim_internal.h"
#include "text/wide.h"

namespace lwp {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<SimMachine::FileState> SimMachine::VolumeFiles(size_t volume) const {
  std::lock_guard lock(mu_);
  std::vector<FileState> files;
  if (volume >= volumes_.size())
    return files;
  const std::string root = VolumeDir(int(volume));
  std::error_code ec;
  std::vector<fs::path> entries;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());  // a folder sorts before what it holds
  for (const fs::path& entry : entries) {
    FileState f;
    f.hostPath = entry.string();
    std::u16string relative = FromUtf8(f.hostPath.substr(root.size()));
    std::replace(relative.begin(), relative.end(), u'/', u'\\');
    f.path = relative;
    auto meta = meta_.find(f.hostPath);
    f.folder = fs::is_directory(fs::symlink_status(entry, ec));
    f.attributes = meta == meta_.end() ? (f.folder ? 0 : 0x20) : meta->second.attributes;
    if (meta != meta_.end()) {
      f.version = meta->second.version;
      f.security = meta->second.security;
      f.linkTarget = meta->second.linkTarget;
    }
    files.push_back(std::move(f));
  }
  return files;
}

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    if (!text.empty())
      text += ' ';
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::u16string Folded(std::u16string text) {
  for (char16_t& c : text) c = FoldUpper(c);
  return text;
}

std::string VersionText(const uint16_t (&v)[4]) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

json FileEntry(const SimMachine::FileState& f, const std::string& copyDir, size_t number) {
  json j;
  j["path"] = ToUtf8(f.path);
  if (!f.linkTarget.empty()) {
    j["link"] = ToUtf8(f.linkTarget);
    if (f.folder)
      j["folder"] = true;
  } else if (f.folder) {
    j["folder"] = true;
  } else {
    // Numbered copies: the machine's names may differ only in case.
    const std::string copy = copyDir + "/" + std::to_string(number);
    std::error_code ec;
    fs::copy_file(f.hostPath, copy, fs::copy_options::overwrite_existing, ec);
    j["hostFile"] = fs::absolute(copy, ec).string();
  }
  if (f.version) {
    j["version"] = {{"file", VersionText(f.version->fileVersion)},
                    {"product", VersionText(f.version->productVersion)},
                    {"signature", f.version->signature},
                    {"type", f.version->fileType}};
  }
  json attributes = json::array();
  for (auto [bit, name] : {std::pair{0x1u, "readonly"}, {0x2u, "hidden"}, {0x4u, "system"}})
    if (f.attributes & bit)
      attributes.push_back(name);
  if (!attributes.empty())
    j["attributes"] = attributes;
  if (f.security) {
    if (!f.security->owner.empty())
      j["owner"] = ToUtf8(f.security->owner);
    j["protected"] = f.security->protectedList;
    json access = json::array();
    for (const AccessEntry& e : f.security->entries) {
      json inherit = json::array();
      for (auto [bit, name] : {std::pair{win::OBJECT_INHERIT_ACE_, "files"},
                               {win::CONTAINER_INHERIT_ACE_, "folders"},
                               {win::INHERIT_ONLY_ACE_, "only"}})
        if (e.flags & bit)
          inherit.push_back(name);
      access.push_back({{"account", ToUtf8(e.sid)},
                        {"rights", e.mask},
                        {"deny", !e.allow},
                        {"inherit", inherit}});
    }
    if (f.security->nullList)
      j["access"] = nullptr;
    else
      j["access"] = access;
  }
  return j;
}

void RegistryKeys(const SimMachine& m, const std::u16string& path,
                  const std::vector<std::u16string>& hives, json& out) {
  for (const std::u16string& hive : hives)
    if (Folded(hive) == Folded(path))
      return;  // kept in its own file
  if (!path.empty()) {
    json values = json::array();
    for (const SimRegValue& v : m.RegValues(path))
      values.push_back({{"name", ToUtf8(v.name)}, {"type", v.type}, {"hex", Hex(v.data)}});
    out.push_back({{"key", ToUtf8(path)}, {"values", values}});
  }
  for (const std::u16string& sub : m.RegSubKeys(path))
    RegistryKeys(m, path.empty() ? sub : path + u"\\" + sub, hives, out);
}

}  // namespace

bool SaveSimMachine(SimMachine& machine, const std::string& description, const std::string& outFile,
                    std::string* error) {
  json d = json::parse(description, nullptr, false);
  if (d.is_discarded() || !d.is_object()) {
    *error = "the description to start from is no JSON object";
    return false;
  }
  for (const std::u16string& hive : machine.LoadedHives()) machine.FlushHive(hive);
  const std::string copyDir = outFile + ".files";
  std::error_code ec;
  fs::remove_all(copyDir, ec);
  fs::create_directories(copyDir, ec);
  if (ec) {
    *error = "cannot make " + copyDir;
    return false;
  }
  const std::vector<SimVolume> volumes = machine.Volumes();
  if (!d.contains("volumes") || d["volumes"].size() != volumes.size()) {
    *error = "the description's volumes are not the machine's";
    return false;
  }
  size_t number = 0;
  for (size_t v = 0; v < volumes.size(); ++v) {
    json files = json::array();
    for (const SimMachine::FileState& f : machine.VolumeFiles(v))
      files.push_back(FileEntry(f, copyDir, number++));
    d["volumes"][v]["files"] = files;
    d["volumes"][v]["freeBytes"] = volumes[v].freeBytes;
    // BitLocker as the run left it: a suspension the program made, or took back, stays so.
    if (const std::optional<SimBitLocker>& b = volumes[v].bitLocker) {
      static const char* const kProtection[] = {"off", "on", "suspended"};
      json state = {{"protection", kProtection[int(b->protection)]}, {"protectors", b->protectors}};
      if (b->protection == SimBitLocker::Protection::Suspended)
        state["suspendCount"] = b->suspendCount;
      d["volumes"][v]["bitLocker"] = state;
    }
  }
  json registry = json::array();
  RegistryKeys(machine, u"", machine.LoadedHives(), registry);
  if (d.contains("registry"))
    for (const json& key : d["registry"])
      if (key.value("denyOpen", false))
        registry.push_back({{"key", key["key"]}, {"denyOpen", true}});
  d["registry"] = registry;
  uint64_t seed = 0;
  if (d.contains("system") && d["system"].contains("guidSeed") &&
      d["system"]["guidSeed"].is_number_unsigned())
    seed = d["system"]["guidSeed"].get<uint64_t>();
  d["system"]["guidSeed"] = seed + 0x9E3779B9u;
  // The firmware's variables as flash holds them, less BootNext: the firmware deletes it as it
  // starts the option it names.
  if (machine.FirmwareIsUefi()) {
    json variables = json::object();
    for (const auto& [name, bytes] : machine.FirmwareVariables()) {
      if (name == u"BootNext")
        continue;
      std::string hex;
      for (uint8_t b : bytes) {
        static const char kDigits[] = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
      }
      variables[Utf8(name)] = hex;
    }
    d["system"]["firmwareVariables"] = variables;
  }
  std::ofstream out(outFile, std::ios::binary | std::ios::trunc);
  out << d.dump(1) << '\n';
  if (!out.flush()) {
    *error = "cannot write " + outFile;
    return false;
  }
  return true;
}

}  // namespace lwp
