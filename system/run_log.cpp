#include "system/run_log.h"

#include <deque>
#include <mutex>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/system_services.h"
#include "system/package_folder.h"
#include "text/format.h"
#include "text/wide.h"

namespace lwp {

namespace {

// Enough for a whole run and its download's failures; a log that never becomes writable must
// not grow without end in memory.
constexpr size_t kMaxPendingLines = 2000;
constexpr uint8_t kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

std::mutex logLock;
std::u16string logPath;
std::deque<std::u16string> pending;
uint64_t bytesWritten = 0;
// Set while this thread writes the log, holding the lock. The log file is opened as any package
// file, and that open logs what it refuses under the log's own name: such a line only joins the
// waiting ones, to go out with this write or the next.
thread_local bool writingLog = false;

std::u16string Stamp() {
  LocalTime t = Sys().system().GetLocalTime();
  return Format(u"%04u-%02u-%02u %02u:%02u:%02u.%03u ",
                {unsigned(t.year), unsigned(t.month), unsigned(t.day), unsigned(t.hour),
                 unsigned(t.minute), unsigned(t.second), unsigned(t.milliseconds)});
}

// The text as one line of the log (see run_log.h): nothing in it can start another line.
std::u16string Escaped(const std::u16string& text) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out += u"\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (c == 0x2028 || c == 0x2029) {
      out += c == 0x2028 ? u"\\u2028" : u"\\u2029";
    } else {
      out += c;
    }
  }
  return out;
}

// The log lies in the package folder and is opened as any package file: a link or a file someone
// else made under its name is removed, never appended to.
Result<std::unique_ptr<Handle>> OpenForAppend(const std::u16string& path) {
  return OpenPackageFile(path, win::GENERIC_READ_ | win::GENERIC_WRITE_, win::FILE_SHARE_READ_,
                         win::OPEN_ALWAYS_);
}

// Appends `bytes` (whole lines); the file moves to .old first when they would take it past the
// limit. False when nothing could be written.
bool Append(const std::string& bytes) {
  Result<std::unique_ptr<Handle>> file = OpenForAppend(logPath);
  if (!file)
    return false;
  Result<uint64_t> size = (*file)->Size();
  if (!size)
    return false;
  if (*size > 0 && *size + bytes.size() + sizeof kUtf8Bom > kRunLogLimitBytes) {
    file->reset();
    if (!RenamePackageFile(logPath, logPath + u".old"))
      return false;
    file = OpenForAppend(logPath);
    if (!file)
      return false;
    size = 0;
  }
  // A new file starts with the UTF-8 mark, so Windows' own editors show the Chinese texts.
  std::string out;
  if (*size == 0)
    out.assign(reinterpret_cast<const char*>(kUtf8Bom), sizeof kUtf8Bom);
  out += bytes;
  if (!(*file)->SeekToEnd())
    return false;
  Result<uint32_t> written =
      (*file)->Write(reinterpret_cast<const uint8_t*>(out.data()), uint32_t(out.size()));
  if (written)
    bytesWritten += *written;
  return written && *written == out.size();
}

// A line waits for the next write; the oldest go when too many wait. While this thread writes,
// the lines being written stay first, so a new line is dropped instead.
void QueueLocked(std::u16string line) {
  if (pending.size() >= kMaxPendingLines) {
    if (writingLog)
      return;
    pending.pop_front();
  }
  pending.push_back(std::move(line));
}

void FlushLocked() {
  if (logPath.empty() || writingLog)
    return;
  writingLog = true;
  // A second round writes what the first one's open logged.
  for (int round = 0; round < 2 && !pending.empty(); ++round) {
    const size_t count = pending.size();
    std::string bytes;
    for (size_t i = 0; i < count; ++i) bytes += ToUtf8(pending[i]) + "\r\n";
    if (!Append(bytes))
      break;
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(count));
  }
  writingLog = false;
}

}  // namespace

void SetRunLogDrive(char16_t windowsLetter) {
  std::lock_guard<std::mutex> hold(logLock);
  logPath = windowsLetter ? Format(u"%c:\\WINPE\\%s", {windowsLetter, kRunLogName}) : u"";
  FlushLocked();
}

std::u16string RunLogPath() {
  std::lock_guard<std::mutex> hold(logLock);
  return logPath;
}

void LogLine(const std::u16string& text) {
  std::u16string line = Stamp() + Escaped(text);
  if (writingLog) {  // logged by the log's own write: this thread holds the lock
    QueueLocked(std::move(line));
    return;
  }
  std::lock_guard<std::mutex> hold(logLock);
  QueueLocked(std::move(line));
  FlushLocked();
}

void LogStep(const std::u16string& step, bool ok, const std::u16string& why) {
  if (ok)
    LogLine(step + u": ok");
  else
    LogLine(step + u": failed" + (why.empty() ? u"" : u" (" + why + u")"));
}

uint64_t RunLogBytesWritten() {
  std::lock_guard<std::mutex> hold(logLock);
  return bytesWritten;
}

void FlushRunLog() {
  std::lock_guard<std::mutex> hold(logLock);
  FlushLocked();
}

std::vector<std::u16string> PendingRunLogLines() {
  std::lock_guard<std::mutex> hold(logLock);
  return {pending.begin(), pending.end()};
}

void ResetRunLog() {
  std::lock_guard<std::mutex> hold(logLock);
  logPath.clear();
  pending.clear();
  bytesWritten = 0;
}

}  // namespace lwp
