// Another program's one-time boot: the entries the boot manager's one-time sequence (24000002)
// names that are not ours, such as a memory test Windows scheduled or an update's own entry.
// The install replaces the whole sequence with its entry, so the user is told what is lost.
#pragma once

#include <string>
#include <vector>

#include "system/system_environment.h"

namespace lwp {

struct ForeignBootEntry {
  std::u16string guid;         // as the sequence lists it
  std::u16string description;  // element 12000004, cut to a short length; empty when none
  // The description, else the GUID: what the user reads.
  std::u16string Name() const { return description.empty() ? guid : description; }
};

// Reads the one-time sequence of the mounted store, or else of boot partition `bootLetter`'s
// store (mounted only for the read). Empty when the sequence is absent, names only entries of
// ours, or cannot be read: this only informs, it never stops an install.
std::vector<ForeignBootEntry> FindForeignBootSequence(const SystemEnvironment& env,
                                                      char16_t bootLetter);

// The names joined for one sentence: "Windows 内存诊断", "{guid}、Other".
std::u16string ForeignBootNames(const std::vector<ForeignBootEntry>& entries);

}  // namespace lwp
