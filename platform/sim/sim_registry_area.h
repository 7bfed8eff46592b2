// The simulated machine's registry: HKEY_LOCAL_MACHINE as an in-memory tree (sim_registry.cpp)
// and the hives loaded into it from real regf files (sim_hive.cpp).
//
// It records into its machine's one call sequence and takes the machine's lock, so the fault and
// stop loops count its calls among everyone's. A loaded hive's file is held open through the
// machine's files, so the share checks see it as Windows holds it; the power cut reverts hives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace lwp {

class SimMachine;
struct SimRegNode;
struct SimRegValue;

class SimRegistry final : public Registry {
 public:
  explicit SimRegistry(SimMachine& machine);
  ~SimRegistry() override;
  SimRegistry(const SimRegistry&) = delete;
  SimRegistry& operator=(const SimRegistry&) = delete;

  Result<std::unique_ptr<RegKey>> RegOpenKeyEx(const std::u16string& path, uint32_t options,
                                               uint32_t samDesired) override;
  Result<std::unique_ptr<RegKey>> RegCreateKeyEx(const std::u16string& path, uint32_t options,
                                                 uint32_t samDesired) override;
  Result<> RegLoadKey(const std::u16string& subKey, const std::u16string& file) override;
  Result<> RegUnLoadKey(const std::u16string& subKey) override;
  Result<> RegSaveKey(const std::u16string& subKey, const std::u16string& file) override;

 private:
  // The machine's set-up and inspection calls (PutRegValue, MountHive, PowerCut...) reach the
  // tree here.
  friend class SimMachine;
  class Key;
  struct LoadedHive;

  // Called with the machine's lock held.
  SimRegNode* FindKey(const std::u16string& path) const;
  SimRegNode* MakeKey(const std::u16string& path, WinError* error);
  uint32_t GrantedRights(uint32_t options, uint32_t samDesired) const;
  Result<std::unique_ptr<RegKey>> OpenKey(const char* callName, const std::u16string& path,
                                          uint32_t options, uint32_t samDesired, bool create);
  WinError LoadHiveLocked(const std::u16string& subKey, const std::u16string& file);
  WinError WriteHive(const LoadedHive& hive) const;
  // The tree of `node` below a copy of the hive file `templateHost`'s root, committed to
  // `outHost` (the template itself when empty).
  WinError WriteHiveTree(const SimRegNode& node, const std::string& templateHost,
                         const std::string& outHost) const;
  LoadedHive* HiveAt(const std::u16string& subKey);
  // RegFlushKey's work: the loaded hive holding `node` written to its file. Keys outside any
  // loaded hive have no file here, so there is nothing to write.
  WinError FlushHiveHolding(const SimRegNode* node);
  // At a power cut: each loaded hive's tree becomes its file's again.
  void RevertHivesToFiles();
  bool KeyHandlesOpenUnder(const SimRegNode* node) const;

  SimMachine& m_;
  std::shared_ptr<SimRegNode> hklm_;
  std::vector<std::unique_ptr<LoadedHive>> hives_;
  std::multiset<const SimRegNode*> openKeys_;
  // Deleted keys stay allocated while handles may still point at them; their handles answer
  // ERROR_KEY_DELETED.
  std::vector<std::shared_ptr<SimRegNode>> deletedKeys_;
};

}  // namespace lwp
