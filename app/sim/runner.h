// The runner of the host build: the whole program, from its entry to its end, on a simulated
// machine, with a scripted user in front of it and a transcript of what happened on stdout.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/sim/scenario.h"
#include "download/transfer_settings.h"
#include "platform/sim/next_start/next_start.h"
#include "platform/win_types.h"

namespace lwp::runner {

struct RunnerOptions {
  std::string machineFile;  // "" for the built-in default machine
  std::string arguments;    // the program's command line after its name (UTF-8), as typed
  Scenario scenario;
  std::string snapshotDir;  // "" for no snapshots
  int dpi = 96;             // the simulated screen's DPI: 144 is 150 %, 192 is 200 %
  TransferSettings transfer;
  std::vector<std::pair<std::u16string, std::string>> copyOut;  // machine file -> host file
  bool keepMachine = false;  // leave the machine's folder on disk and say where
  bool noSkin = false;       // run as a program file without its skin resource
  std::string skinFile;      // another skin archive in place of the built-in one
  double stallSeconds = 20;  // real time with nothing left that could happen
  // One platform call made to fail: the nth call the machine's record names `call` (every call
  // counts when it is empty), answering `error`. nth 0: none.
  struct CallFailure {
    std::string call;
    uint64_t nth = 0;
    WinError error = 0;
  };
  CallFailure failCall;
  std::string callsFile;  // "" for none: the machine's call record, written at the end
  // The program ends abruptly after this call of the record (counted as failCall counts calls of
  // any name), and the power goes. 0: never.
  uint64_t stopAfterCall = 0;
  std::string saveMachineFile;  // "" for none: the machine as the run left it, a description
  // The package's WinPE files: the model of the next start holds a WinPE start to them.
  std::optional<nextstart::KnownPackage> package;
};

// Exit status of the runner besides the program's own exit code.
inline constexpr int kExitStalled = 70;
inline constexpr int kExitStopped = 71;  // --stop-after-call ended the program
inline constexpr int kExitUsage = 64;

// Runs the program and ends the process (never returns).
[[noreturn]] void RunProgram(const RunnerOptions& options);

// The built-in default machine: UEFI, one GPT disk, Windows 10 on C:, the EFI system partition
// without a letter holding a real BCD store.
const char* DefaultMachineJson();
const char* DefaultMachineBaseDir();

}  // namespace lwp::runner
