#include "app/start_notices.h"

#include "app/messages.h"

#include "system/run_log.h"
#include "system/security_facts.h"
#include "text/format.h"

namespace lwp {

std::u16string ForeignSequenceSentence(const std::vector<ForeignBootEntry>& entries) {
  if (entries.empty())
    return {};
  return kForeignSequenceBefore + ForeignBootNames(entries) + kForeignSequenceAfter;
}

void LogForeignSequence(const std::vector<ForeignBootEntry>& entries) {
  if (entries.empty())
    return;
  std::u16string line = u"install: replacing the one-time boot of another program:";
  for (const ForeignBootEntry& entry : entries) {
    line += u" " + entry.guid;
    if (!entry.description.empty())
      line += u" (" + entry.description + u")";
  }
  LogLine(line);
}

std::u16string BitLockerQuestion(char16_t systemLetter) {
  // Without the suspension the PC would ask for the recovery key before WinPE could read its
  // image; the restart count ends the suspension by itself at the next Windows start.
  return Format(kBitLockerQuestionFormat, {systemLetter});
}

std::u16string RestartLaterMessage() {
  std::u16string message = kNextStartIsWinPeMessage;
  // With fast startup "Shut down" hibernates the kernel and the next power-on resumes Windows
  // without its boot manager, so the one-time entry waits; "Restart" always starts afresh.
  if (FastStartupEnabled())
    message += std::u16string(u"。") + kFastStartupHint;
  return message;
}

void LogSecureBootFacts() {
  LogLine(SecureBootLine(ReadSecureBootFacts()));
}

}  // namespace lwp
