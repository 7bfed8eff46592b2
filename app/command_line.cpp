/*
 * Turns the argument list into one ProgramOptions value and supplies the usage text. Parsing makes
 * two passes over the rules: the loop recognises each argument and settles the mode, then the
 * flags are checked against that mode. The first problem found ends parsing with a Bad result that
 * carries its text.
 */
#include "app/command_line.h"

#include "app/exit_codes.h"
#include "text/format.h"
#include "text/wide.h"

namespace lwp {

namespace {

// Needs a prefix and at least one more character, so a lone "/" or "-" matches nothing and is
// reported as an unknown option.
bool Is(const std::u16string& argument, const char16_t* name) {
  if (argument.size() < 2 || (argument[0] != u'/' && argument[0] != u'-'))
    return false;
  return EqualsIgnoreCase(argument.substr(1), name);
}

// Starts from fresh options, so nothing parsed before the problem reaches the caller.
ProgramOptions Bad(const std::u16string& problem) {
  ProgramOptions options;
  options.mode = ProgramOptions::Mode::Bad;
  options.problem = problem;
  return options;
}

}  // namespace

ProgramOptions ParseProgramOptions(const std::vector<std::u16string>& arguments) {
  ProgramOptions options;
  bool restart = false, keepFiles = false, suspendBitLocker = false;
  for (const std::u16string& argument : arguments) {
    // Starts as the mode found so far, so a flag such as /restart leaves it unchanged and passes
    // the conflict test below.
    ProgramOptions::Mode mode = options.mode;
    if (Is(argument, u"install"))
      mode = ProgramOptions::Mode::Install;
    else if (Is(argument, u"remove"))
      mode = ProgramOptions::Mode::Remove;
    else if (Is(argument, u"?") || Is(argument, u"help"))
      mode = ProgramOptions::Mode::Usage;
    else if (Is(argument, u"restart"))
      restart = true;
    else if (Is(argument, u"keep-files"))
      keepFiles = true;
    else if (Is(argument, u"suspend-bitlocker"))
      suspendBitLocker = true;
    else
      return Bad(u"unknown option " + argument);
    // Repeating a mode is accepted, a second different one is not: "/install /install" passes,
    // while "/install /remove" arrives with Install set and Remove wanted, and fails.
    if (mode != options.mode && options.mode != ProgramOptions::Mode::Windowed)
      return Bad(u"give one of /install, /remove and /? only");
    options.mode = mode;
  }
  // Returns before the pairing rules, so "/? /restart" still shows the usage; "/? /bogus" has
  // already failed in the loop.
  if (options.mode == ProgramOptions::Mode::Usage)
    return options;
  // Checked only after the loop, when the mode is final, so "/restart /install" works as well as
  // the reverse order.
  if (restart && options.mode != ProgramOptions::Mode::Install)
    return Bad(u"/restart goes with /install");
  if (keepFiles && options.mode != ProgramOptions::Mode::Remove)
    return Bad(u"/keep-files goes with /remove");
  if (suspendBitLocker && options.mode != ProgramOptions::Mode::Install)
    return Bad(u"/suspend-bitlocker goes with /install");
  options.restart = restart;
  options.suspendBitLocker = suspendBitLocker;
  options.keepFiles = keepFiles;
  return options;
}

std::vector<std::u16string> UsageLines() {
  std::vector<std::u16string> lines = {
      u"localwinpe.exe                       the installer's window",
      u"localwinpe.exe /install [/restart] [/suspend-bitlocker]",
      u"                                     install without windows, asking nothing;",
      u"                                     /restart restarts into WinPE at the end;",
      u"                                     /suspend-bitlocker suspends BitLocker for one",
      u"                                     restart where it protects the system partition",
      u"localwinpe.exe /remove [/keep-files] undo every install; /keep-files keeps \\WINPE",
      u"localwinpe.exe /?                    this text",
      u"",
      u"Exit codes:",
  };
  // Taken from the exit code table, so a code added there shows up here without an edit.
  for (const ExitCodeInfo& code : ExitCodeTable())
    lines.push_back(Format(u"  %2d  %s", {code.code, code.meaning}));
  lines.push_back(u"Each run is logged in \\WINPE\\localwinpe.log on the Windows drive.");
  return lines;
}

}  // namespace lwp
