// Loading a simulated machine from its JSON description (docs/machine-format.md). A description
// that is malformed or names impossible things is refused as a whole, with a message naming the
// file and the field ("machines/x.json: disks[1].partitions[0].length: ...").
#pragma once

#include <memory>
#include <string>

#include "platform/sim/sim_machine.h"

namespace lwp {

struct SimDescriptionResult {
  std::unique_ptr<SimMachine> machine;  // null when refused
  std::string error;
};

// `name` is how messages name the description. Fixture files named by the description come from
// the repository's tests/fixtures/, whatever `baseDir` is.
SimDescriptionResult LoadSimMachineFile(const std::string& path,
                                        const SimMachine::Options& options = {});
SimDescriptionResult LoadSimMachineText(const std::string& json, const std::string& name,
                                        const std::string& baseDir = ".",
                                        const SimMachine::Options& options = {});

// Writes the machine as it stands now as a description that a later run starts from, as a PC
// starts again after it went off: `description` (the one it was loaded from) with each volume's
// files, the registry and the free space as they are now. File contents are copied into the
// folder `<outFile>.files` and named by their host path ("hostFile"). Loaded hives are written
// into their files first and loaded again at the next start; letters defined at run time go, as
// they do at a restart; the GUID seed changes, so the next run makes new GUIDs.
bool SaveSimMachine(SimMachine& machine, const std::string& description, const std::string& outFile,
                    std::string* error);

}  // namespace lwp
