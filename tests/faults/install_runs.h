// One whole install on a simulated machine: the program run by localwinpe-sim as a child process
// with a user who confirms and restarts, against the real package server, optionally with one
// platform call failing; what it printed and the files it left are read back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "download/transfer_settings.h"

namespace lwp {

struct CallRef {
  std::string name;  // as the call record names it
  uint64_t nth = 0;  // its position among the calls of that name, from 1
};

struct InstallRun {
  int status = -1;      // the runner's exit status; 128 + signal when it crashed
  bool killed = false;  // ran past the time limit: a hang
  std::vector<std::string> lines;
  std::map<std::string, std::optional<std::string>> files;  // Windows path -> bytes (none: missing)
  std::map<std::string, std::string> hostFiles;  // Windows path -> the copy (when not missing)
  std::string Text() const;
  // The texts of the windows shown of that class ("TipYesDialog", "TipDialog"), in order.
  std::vector<std::string> Shown(const std::string& windowClass) const;
  bool Has(const std::string& text) const;
  // What the model of the next start said at the run's end (docs/next-start.md): "WinPE {id}
  // from ...", "Windows {id} from ...", "other {id}" or "fails: ..."; "" when it said nothing.
  std::string NextStart() const;
  std::string StartAfter() const;
  // What the runner said of BitLocker after the run ("C: on", "C: suspended for 1 Windows
  // start") and before it; "" on a machine without an encrypted volume.
  std::string BitLocker() const;
  std::string BitLockerBefore() const;
  // The next start is a WinPE entry with the package's image.
  bool StartsPackageWinPe() const;
};

struct InstallSetup {
  std::string machineFile;  // the description
  std::string userFile;     // the scripted user
  TransferSettings transfer;
  std::vector<std::string> copyOut;  // Windows paths read back after the run
  std::string workDir;               // for copied files and transcripts
  std::string args;                  // the program's command line ("/remove"); none: windowed
  uint64_t stopAfterCall = 0;   // the program ends abruptly after this call, and the power goes
  std::string saveMachineFile;  // the machine as the run left it, for a later run
  std::string packageDir;       // WINPE.WIM and BOOT.SDI of the package, for the model
};

// Runs the program once. `failure` makes that call answer `error`; `callsFile` receives the call
// record. A run that takes longer than `limitSeconds` is killed.
InstallRun RunInstall(const InstallSetup& setup, const std::optional<CallRef>& failure,
                      uint32_t error, const std::string& callsFile = "", int limitSeconds = 60);

// Writes the package's WINPE.WIM and BOOT.SDI (of `package`, name -> bytes) into a new folder
// named after `loop` under the temporary folder, for the model of the next start; answers it.
std::string WritePackageDir(const std::map<std::string, std::string>& package,
                            const std::string& loop);

// The call record the runner wrote: one call a line, name and arguments separated by tabs.
struct RecordedCall {
  std::string name;
  std::string args;  // as written, tabs between them
};
std::vector<RecordedCall> ReadCallRecord(const std::string& file);

}  // namespace lwp
