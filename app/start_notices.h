// What the installs tell about the next start beyond their own entry: another program's one-time
// boot that the install replaces, fast startup (after which a shutdown does not start WinPE),
// and the Secure Boot facts for the log. The window and /install say the same words.
#pragma once

#include <string>
#include <vector>

#include "boot/foreign_sequence.h"

namespace lwp {

// The sentence the confirmation question adds when the one-time boot names another program's
// entry; empty when it names none.
std::u16string ForeignSequenceSentence(const std::vector<ForeignBootEntry>& entries);
// One log line naming each entry the install replaces; nothing when there is none.
void LogForeignSequence(const std::vector<ForeignBootEntry>& entries);

// The question the confirmation adds when BitLocker protection of the system partition is on:
// a yes suspends it for one restart; a no changes nothing, as for the confirmation itself.
std::u16string BitLockerQuestion(char16_t systemLetter);

// The notice after the user declines the restart: the next restart enters WinPE, and with fast
// startup on, that only a restart does.
std::u16string RestartLaterMessage();

// "Secure Boot: ..., 2023 certificate update: ..." into the log, once at an install's start.
void LogSecureBootFacts();

}  // namespace lwp
