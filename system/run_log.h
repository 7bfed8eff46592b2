// The run log: every run of the program appends what it did to X:\WINPE\localwinpe.log on the
// running Windows' drive, so an administrator can tell afterwards which step failed and why,
// while the user still sees only the program's own short messages.
//
// Any thread may log. Writing never fails the caller: lines logged before the file's place is
// known, or while it cannot be written, wait in memory and go out with the next line that can.
// The file is kept below 1 MiB by moving it to localwinpe.log.old (replacing the older one).
//
// One call is always one line: a log line often carries text from outside (a URL from a
// manifest or a server's redirect, a server's answer), and a line break in it must not write
// lines of its own. Every control character of the text (U+0000-U+001F, DEL, U+0080-U+009F) is
// written as "\x" and two lowercase hex digits ("\r" as "\x0d"), and the line and paragraph
// separators U+2028 and U+2029, which editors also break lines at, as "\u2028" and "\u2029".
// A backslash stays as it is, so paths read as Windows writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lwp {

inline constexpr char16_t kRunLogName[] = u"localwinpe.log";
inline constexpr uint64_t kRunLogLimitBytes = 1024 * 1024;

// Where the log lives: X:\WINPE\localwinpe.log for the drive letter. Lines waiting are written
// at once if the folder exists.
void SetRunLogDrive(char16_t windowsLetter);
// The full path, empty before SetRunLogDrive.
std::u16string RunLogPath();

// One line, stamped with the local time, its control characters escaped (above).
void LogLine(const std::u16string& text);
// A step of the workflow and how it ended: "<step>: ok" or "<step>: failed (<why>)".
void LogStep(const std::u16string& step, bool ok, const std::u16string& why = u"");

// The bytes this run has added to the log file (rotations included). The install's free-space
// check adds them back: the program's own few lines of log never decide whether a package fits.
uint64_t RunLogBytesWritten();

// Tries again to write what waits (for instance once the package folder has been created).
void FlushRunLog();
// Lines not yet written (for tests and for a last word on the console).
std::vector<std::u16string> PendingRunLogLines();
// Forgets the place and everything waiting (tests only).
void ResetRunLog();

}  // namespace lwp
