// Whether a stored statement is the publisher's and current: its signature by a pinned key,
// checked over the exact bytes before anything in them is read, then its form, its expiry
// against this PC's clock and its serial against the highest this PC has seen.
//
// The highest serial per key and a retired primary key are kept under the program's key in
// HKLM (kStatementRecordKey), which only administrators can write: a server (or a mirror, or a
// redirect) that answers an older signed statement is refused, and so is a statement signed
// with the primary key once one signed with the backup key has been seen.
#pragma once

#include <cstdint>
#include <string_view>

#include "package/publisher_keys.h"
#include "package/statement.h"
#include "platform/result.h"
#include "system/step_result.h"

namespace lwp {

inline constexpr char16_t kStatementRecordKey[] = u"SOFTWARE\\Brackwell\\LocalWinPE\\Publisher";

// What this PC has seen of the publisher's statements.
struct StatementRecord {
  uint64_t primarySerial = 0;   // the highest serial seen signed by the pinned primary key
  uint64_t backupSerial = 0;    // ... by the backup key
  bool primaryRetired = false;  // a statement signed by the backup key has been seen
};

// A statement that passed, and which pinned key signed it.
struct TrustedStatement {
  PackageStatement statement;
  bool byBackup = false;
};

// Seconds since 1970-01-01 UTC by this PC's clock.
int64_t UtcNowSeconds();
// "2025-01-31 08:00:00 UTC"
std::u16string UtcText(int64_t seconds);

// The record for `keys` from HKLM; a value that is missing or unreadable counts as nothing seen.
StatementRecord ReadStatementRecord(const PinnedKeys& keys);
// Raises the record to `trusted`: its key's serial when higher, and the primary retired when the
// backup key signed it. Never lowers anything.
Result<> RememberStatement(const PinnedKeys& keys, const TrustedStatement& trusted);

// Checks `bytes` (a whole stored statement) and fills `trusted`. The failures, each logged with
// what was found: StatementSignature (not split into a signature and text, or signed by no
// pinned key), StatementFormat (the signed text is not a statement of this version, or names
// another key than the one that signed it), StatementRetiredKey, StatementExpired (the log names
// the PC's clock and the statement's times), StatementRollback.
StepResult TrustStatement(std::string_view bytes, const PinnedKeys& keys,
                          const StatementRecord& record, int64_t now, TrustedStatement& trusted);

}  // namespace lwp
