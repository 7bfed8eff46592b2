/*
 * Decides whether a signed statement may be believed on this PC and remembers the accepted ones in
 * the registry. ReadStatementRecord loads the highest serial seen for each key and whether the
 * primary is retired; TrustStatement judges the bytes against that record and a given time,
 * without touching registry or clock itself. RememberStatement then raises the record, which is
 * what makes later calls refuse older statements.
 */
#include "package/statement_trust.h"

#include <chrono>
#include <ctime>
#include <string>

#include "system/registry.h"
#include "system/run_log.h"
#include "text/wide.h"

namespace lwp {

namespace {

// The key's id is part of the value name, so each key has its own serial count and a newly
// built-in key starts afresh.
std::u16string SerialValueName(const PublisherKey& key) {
  return u"Serial " + FromUtf8(KeyIdHex(KeyIdOf(key)));
}
std::u16string RetiredValueName(const PublisherKey& key) {
  return u"Retired " + FromUtf8(KeyIdHex(KeyIdOf(key)));
}

// Serials are kept as decimal text: a REG_DWORD cannot hold every serial.
uint64_t ReadSerial(const PublisherKey& key) {
  std::optional<RegValue> value = HklmReadValue(kStatementRecordKey, SerialValueName(key));
  // 0 stands for nothing remembered; a valid statement's serial starts at 1, so it is above that.
  if (!value)
    return 0;
  uint64_t serial = 0;
  for (const char16_t* c = value->text(); *c; ++c) {
    // Checked before multiplying: the largest value let through, 1844674407370955160, times 10
    // plus 9 still fits 64 bits.
    if (*c < u'0' || *c > u'9' || serial > (UINT64_MAX - 9) / 10)
      return 0;
    serial = serial * 10 + uint64_t(*c - u'0');
  }
  return serial;
}

std::u16string Decimal(uint64_t value) {
  return FromUtf8(std::to_string(value));
}

void Refused(const std::u16string& why) {
  LogLine(u"package statement refused: " + why);
}

}  // namespace

int64_t UtcNowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::u16string UtcText(int64_t seconds) {
  const std::time_t t = std::time_t(seconds);
  std::tm parts{};
#ifdef _WIN32
  // The Windows function takes the result first and answers 0 on success; the POSIX one below
  // takes the time first and answers null on failure. Either failure falls back to the plain
  // number of seconds.
  if (gmtime_s(&parts, &t) != 0)
    return Decimal(uint64_t(seconds)) + u" s";
#else
  if (!gmtime_r(&t, &parts))
    return Decimal(uint64_t(seconds)) + u" s";
#endif
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return FromUtf8(text);
}

// A key that is not pinned leaves its fields at their defaults. The backup has no retired flag, as
// nothing here retires it.
StatementRecord ReadStatementRecord(const PinnedKeys& keys) {
  StatementRecord record;
  if (keys.primary) {
    record.primarySerial = ReadSerial(*keys.primary);
    record.primaryRetired =
        HklmReadDword(kStatementRecordKey, RetiredValueName(*keys.primary)).value_or(0) != 0;
  }
  if (keys.backup)
    record.backupSerial = ReadSerial(*keys.backup);
  return record;
}

Result<> RememberStatement(const PinnedKeys& keys, const TrustedStatement& trusted) {
  // The serial belongs to the key that signed, as TrustStatement found it.
  const std::optional<PublisherKey>& key = trusted.byBackup ? keys.backup : keys.primary;
  if (!key)
    return Fail(win::ERROR_INVALID_PARAMETER_);
  // The stored serial only ever rises; remembering the same or an older statement leaves it alone.
  if (trusted.statement.serial > ReadSerial(*key)) {
    const std::u16string text = Decimal(trusted.statement.serial);
    // The size is in bytes and includes the terminating null: "42" takes (2 + 1) * 2 = 6.
    if (Result<> written = HklmWriteString(kStatementRecordKey, SerialValueName(*key), text,
                                           uint32_t((text.size() + 1) * 2));
        !written)
      return written;
  }
  // Done even when the serial was already stored, so a call repeated after a failure here still
  // completes the retirement.
  if (trusted.byBackup && keys.primary) {
    if (Result<> retired = HklmWriteDword(kStatementRecordKey, RetiredValueName(*keys.primary), 1);
        !retired)
      return retired;
  }
  // Kept on the disk at once: a power cut must not give a rolled-back statement a second chance.
  return HklmFlushKey(kStatementRecordKey);
}

StepResult TrustStatement(std::string_view bytes, const PinnedKeys& keys,
                          const StatementRecord& record, int64_t now, TrustedStatement& trusted) {
  std::optional<SignedStatement> split = SplitSignedStatement(bytes);
  if (!split) {
    Refused(u"it is no signature line and signed text");
    return StepResult::Failed(Step::StatementSignature);
  }
  // The signature first, over the bytes exactly as stored: nothing of an unsigned text is read.
  bool byBackup = false;
  // The backup is tried only when the primary did not verify the signature.
  if (keys.primary && VerifyEd25519(*keys.primary, split->signature, split->body)) {
    byBackup = false;
  } else if (keys.backup && VerifyEd25519(*keys.backup, split->signature, split->body)) {
    byBackup = true;
  } else {
    Refused(u"no pinned publisher key signed it (a bad signature or an unknown key)");
    return StepResult::Failed(Step::StatementSignature);
  }
  const PublisherKey& signer = byBackup ? *keys.backup : *keys.primary;
  std::optional<PackageStatement> statement = ParseStatementBody(split->body);
  // The key id inside the signed text must also be the signer's, so a text naming one key but
  // signed with the other is refused.
  if (!statement || statement->key != KeyIdOf(signer)) {
    Refused(u"its signed text is not a statement of this version for the key that signed it");
    return StepResult::Failed(Step::StatementFormat);
  }
  if (!byBackup && record.primaryRetired) {
    Refused(u"it is signed with the primary key, which the backup key has retired");
    return StepResult::Failed(Step::StatementRetiredKey);
  }
  // The expiry second itself is already too late: with expires at 1000, 999 passes and 1000 does
  // not.
  if (now >= statement->expires) {
    Refused(u"it expired at " + UtcText(statement->expires) + u" (issued " +
            UtcText(statement->issued) + u"); this PC's clock says " + UtcText(now));
    return StepResult::Failed(Step::StatementExpired);
  }
  const uint64_t seen = byBackup ? record.backupSerial : record.primarySerial;
  // An equal serial passes, because the same statement is checked again at later uses: with 7
  // seen, 7 is accepted and 6 refused.
  if (statement->serial < seen) {
    Refused(u"its serial " + Decimal(statement->serial) + u" is below " + Decimal(seen) +
            u", the highest this PC has seen from that key (an older release)");
    return StepResult::Failed(Step::StatementRollback);
  }
  // Reached only after every check, so a refusal leaves the caller's value untouched. The parsed
  // statement owns its names and does not depend on the input bytes.
  trusted = {std::move(*statement), byBackup};
  return {};
}

}  // namespace lwp
