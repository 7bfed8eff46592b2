// Simulated machines for tests: the fixture files, machines installed as the platform for a
// test's scope, and small readers of what the program left in the registry and the call record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"
#include "system/system_environment.h"

namespace lwp {

// $LWP_SOURCE_DIR (the repository) and its tests/fixtures/ folder.
std::string SourceDir();
std::string FixturesDir();
// A file of the fixtures, e.g. FixturePath("bcd/uefi-system.BCD").
std::string FixturePath(const std::string& relative);

// What the program does first on the machine installed now: enables its privileges (mounting a
// store needs them), then reads the facts it decides on.
SystemEnvironment StartEnvironment();

// Small machines in C++: SimDisk, SimPartition and SimVolume are plain records, so a table of
// shapes reads well with designated initializers, e.g.
//   m.AddDisk({.number = 0, .busType = win::BusTypeSata, .size = 2ull << 30,
//              .style = win::PARTITION_STYLE_MBR_,
//              .partitions = {{.number = 1, .offset = 1 << 20, .length = 100 << 20, .active =
//              true}}});
// or as JSON text through MachineFromJson (docs/machine-format.md).

// A machine from tests/machines/<name>.json ("uefi-win10", "bios-win7", "uefi-win7",
// "winpe-two-disks"), or from a description given as text (for tables of small machines). A
// refused description fails the test and answers an empty machine. Machines made here run the
// sim's boot editor for bcdedit.exe.
std::unique_ptr<SimMachine> LoadTestMachine(const std::string& name);
std::unique_ptr<SimMachine> MachineFromJson(const std::string& json);

// A machine installed as the platform while this object lives.
class InstalledMachine {
 public:
  InstalledMachine();                                  // a new, empty machine
  explicit InstalledMachine(const std::string& name);  // LoadTestMachine(name)
  explicit InstalledMachine(std::unique_ptr<SimMachine> machine);
  ~InstalledMachine();

  SimMachine& operator*() { return *machine_; }
  SimMachine* operator->() { return machine_.get(); }
  SimMachine& machine() { return *machine_; }

 private:
  std::unique_ptr<SimMachine> machine_;
  std::unique_ptr<ScopedPlatform> scope_;
};

// Registry values read back from the machine: nothing when missing or of another type.
std::optional<std::u16string> RegString(const SimMachine& m, const std::u16string& path,
                                        const std::u16string& name);
std::optional<std::vector<std::u16string>> RegMultiString(const SimMachine& m,
                                                          const std::u16string& path,
                                                          const std::u16string& name);
std::optional<uint32_t> RegDword(const SimMachine& m, const std::u16string& path,
                                 const std::u16string& name);

// Calls of that name whose first arguments are `args` (UTF-8; "*" matches any argument).
std::vector<SimCall> FindCalls(const SimMachine& m, const std::string& name,
                               const std::vector<std::string>& args = {});
bool WasCalled(const SimMachine& m, const std::string& name,
               const std::vector<std::string>& args = {});

}  // namespace lwp
