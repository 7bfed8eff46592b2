// The program's command line. Without arguments it is the windowed installer; administrators
// who deploy it run it without windows:
//
//   localwinpe.exe /install [/restart] [/suspend-bitlocker]
//                                        install as the main window would, asking nothing
//   localwinpe.exe /remove [/keep-files] undo every install, deleting the package unless kept
//   localwinpe.exe /?                    print the usage
//
// Options are compared ignoring case and may start with '-' as well as '/'.
#pragma once

#include <string>
#include <vector>

namespace lwp {

struct ProgramOptions {
  enum class Mode { Windowed, Install, Remove, Usage, Bad } mode = Mode::Windowed;
  bool restart = false;  // /install: restart the machine at the end
  // /install: BitLocker protection that is on is suspended for one restart (the window asks).
  bool suspendBitLocker = false;
  bool keepFiles = false;  // /remove: leave the package files in place
  std::u16string problem;  // Bad: what was wrong, for the console
};

ProgramOptions ParseProgramOptions(const std::vector<std::u16string>& arguments);

// The lines /? prints (also printed after a bad command line).
std::vector<std::u16string> UsageLines();

}  // namespace lwp
