// What every run writes first into the run log (program and Windows version, firmware, the disk
// and partitions chosen), and the one way the runs without windows tell a step: on the console
// of whoever started them and in the log alike.
#pragma once

#include <string>

#include "system/system_environment.h"

namespace lwp {

struct InstallChoice;

inline constexpr char16_t kProgramVersion[] = u"1.0.0.0";  // the version block's, too

// "localwinpe 1.0.0.0 started (<how>)", then Windows (with the machine it runs on), firmware
// and WinPE facts.
void LogRunStart(const SystemEnvironment& env, const std::u16string& how);
// The disk and partitions the install works on.
void LogInstallChoice(const InstallChoice& choice);
// A line on the console and in the log.
void Say(const std::u16string& line);

}  // namespace lwp
