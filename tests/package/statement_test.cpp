// The package statement's one reader and one writer, and its trust: the signature over the exact
// bytes by a pinned key, then its form, the retired primary, the expiry and the serial.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "package/publisher_keys.h"
#include "package/statement.h"
#include "package/statement_trust.h"
#include "platform/sim/sim_machine.h"
#include "system/system_environment.h"
#include "tools/publish/statement_signer.h"

namespace lwp {
namespace {

namespace fs = std::filesystem;

// A valid statement that lasts one day: 1700000000 + 86400 = 1700086400. The tests below search
// for these values as text and choose their clock times by them, so a changed number here must be
// changed there too. The second file has a size of 0 and a name outside ASCII, so both are covered
// by the round trip.
PackageStatement Sample() {
  PackageStatement s;
  s.serial = 7;
  s.issued = 1700000000;
  s.expires = 1700000000 + 86400;
  s.remoteManifest = {120, *Sha256Of("remote")};
  s.localManifest = {340, *Sha256Of("local")};
  s.files = {{"WINPE.WIM", {3u << 20, *Sha256Of("image")}}, {"启动.SDI", {0, *Sha256Of("")}}};
  return s;
}

TEST(StatementText, WhatTheWriterWritesTheReaderReadsBackExactly) {
  const PackageStatement s = Sample();
  std::optional<std::string> body = WriteStatementBody(s);
  ASSERT_TRUE(body);
  // The parser returns an optional, and an empty one never equals a statement, so a refusal fails
  // here as well as a wrong field.
  EXPECT_EQ(s, ParseStatementBody(*body));
  EXPECT_TRUE(ParseStatementBody(*body)->Find(u"winpe.wim"));  // names as Windows compares them
  EXPECT_FALSE(ParseStatementBody(*body)->Find(u"OTHER.WIM"));
}

TEST(StatementText, AnyOtherFormIsRefused) {
  const std::string good = *WriteStatementBody(Sample());
  // Swaps the first occurrence of a piece of the good text. The piece must be present: otherwise
  // find gives npos and replace throws, so a change in the writer's format stops the test instead
  // of letting an unaltered text through.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The bounds are tested right at their edge. An expiry equal to the issue time is refused, and
  // 9223372036854775808 is 2^63, one more than the largest serial allowed.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"another version", replaced("statement 1", "statement 2")},
      {"a CR before a line end", replaced("serial 7\n", "serial 7\r\n")},
      {"a leading zero", replaced("serial 7", "serial 07")},
      {"a serial of 0", replaced("serial 7", "serial 0")},
      {"a sign", replaced("issued 1", "issued +1")},
      {"two spaces", replaced("serial 7", "serial  7")},
      {"upper-case hexadecimal", replaced("key 0000", "key 000A")},
      {"a short digest", replaced("remote 120 ", "remote 120 0")},
      {"expiry not after issue", replaced("expires 1700086400", "expires 1700000000")},
      {"a name twice, in another case", replaced("启动.SDI", "winpe.wim")},
      {"a name with a separator", replaced("启动.SDI", "..\\BOOT.SDI")},
      {"no end", good.substr(0, good.size() - 4)},
      {"bytes after the end", good + "file 1 " + std::string(64, '0') + " X\n"},
      {"a serial past 2^63-1", replaced("serial 7", "serial 9223372036854775808")},
      {"nothing", ""},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ParseStatementBody(text));
  }
  // A line break inside a name would start a new line in the text, here one that looks like
  // another file entry. The writer returns nothing instead of a body its own reader would misread.
  PackageStatement unreadable = Sample();
  unreadable.files[0].name = "A\nfile 1";
  EXPECT_FALSE(WriteStatementBody(unreadable));  // never published
}

// Keys made for the test, in a folder of its own.
class StatementTrust : public ::testing::Test {
 protected:
  StatementTrust() : scoped_(machine_) {}
  // The process id keeps test processes that run at the same time apart. The folder is removed
  // first because a key left by an earlier process with the same id would make NewPublisherKey
  // refuse.
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / ("lwp-statement-" + std::to_string(getpid()))).string();
    fs::remove_all(dir_);
    // All three keys are real, but only primary and backup are pinned below, so a statement signed
    // by stranger has a correct signature from an unknown key.
    for (const char* which : {"primary", "backup", "stranger"})
      ASSERT_TRUE(NewPublisherKey(dir_ + "/" + which, nullptr));
    keys_.primary = PublicKeyOf(Key("primary"), nullptr);
    keys_.backup = PublicKeyOf(Key("backup"), nullptr);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Key(const char* which) { return dir_ + "/" + which + "/publisher.key"; }
  std::string Signed(const char* which, const PackageStatement& s = Sample()) {
    return SignStatement(s, Key(which), nullptr).value_or("");
  }
  // The default time is 100 seconds after the sample's issue, well before its expiry, and the
  // default record is empty. A test therefore passes only what it wants to differ, and gets back
  // the step that refused, or None.
  StepResult Trust(const std::string& bytes, const StatementRecord& record = {},
                   int64_t now = 1700000100) {
    TrustedStatement trusted;
    return TrustStatement(bytes, keys_, record, now, trusted);
  }

  SimMachine machine_;  // the run log and the record's registry
  ScopedPlatform scoped_;
  std::string dir_;
  PinnedKeys keys_;
};

// The record only rises: a lower serial never replaces a higher one, and a statement of the
// backup key retires the primary for good.
TEST_F(StatementTrust, TheRecordOnlyRises) {
  // Records a statement as already trusted, without signing it, since only the record's own rules
  // are tested here.
  auto remember = [&](uint64_t serial, bool byBackup) {
    PackageStatement s = Sample();
    s.serial = serial;
    return RememberStatement(keys_, {s, byBackup});
  };
  // Before anything has been remembered, the record reads as serial 0.
  EXPECT_EQ(0u, ReadStatementRecord(keys_).primarySerial);
  // A machine with its SOFTWARE hive, privileges enabled as the program's start does.
  ASSERT_TRUE(machine_.PutRegString(u"SOFTWARE\\Microsoft", u"Stamp", u"1"));
  EnableProgramPrivileges();
  ASSERT_TRUE(remember(9, false));
  // Remembering a lower serial succeeds but changes nothing: the record stays at 9.
  ASSERT_TRUE(remember(4, false));
  EXPECT_EQ(9u, ReadStatementRecord(keys_).primarySerial);
  EXPECT_FALSE(ReadStatementRecord(keys_).primaryRetired);
  // Serials are kept for each key separately. The backup's 2 is stored although it is below 9, and
  // the primary's 9 remains.
  ASSERT_TRUE(remember(2, true));
  const StatementRecord record = ReadStatementRecord(keys_);
  EXPECT_EQ(9u, record.primarySerial);
  EXPECT_EQ(2u, record.backupSerial);
  EXPECT_TRUE(record.primaryRetired);
}

// Each row changes the bytes, the record or the time of an otherwise good statement, so the step
// shows which check refused it.
TEST_F(StatementTrust, EachRefusalHasItsOwnStep) {
  std::string flipped = Signed("primary");
  flipped[flipped.size() - 6] ^= 1;  // a byte of the signed text
  std::string badSignature = Signed("primary");
  // Whatever character stands there, this puts a different one in its place, so the signature
  // surely changes.
  badSignature[10] = badSignature[10] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string bytes;
    StatementRecord record;
    int64_t now;
    Step step;
  };
  // The edges matter here. Serial 7 against a recorded 7 passes, so the same statement can be used
  // again, while a recorded 8 refuses it. At 1700086400, the expiry second itself, the statement
  // has already expired. A primary serial of 8 does not hold back the backup key, and a retired
  // primary leaves the backup valid.
  const std::vector<Case> cases = {
      {"good, primary", Signed("primary"), {}, 1700000100, Step::None},
      {"good, backup", Signed("backup"), {}, 1700000100, Step::None},
      {"same serial again", Signed("primary"), {.primarySerial = 7}, 1700000100, Step::None},
      {"no signature line",
       *WriteStatementBody(Sample()),
       {},
       1700000100,
       Step::StatementSignature},
      {"signed text changed", flipped, {}, 1700000100, Step::StatementSignature},
      {"signature changed", badSignature, {}, 1700000100, Step::StatementSignature},
      {"unknown key", Signed("stranger"), {}, 1700000100, Step::StatementSignature},
      {"primary after the backup",
       Signed("primary"),
       {.primaryRetired = true},
       1700000100,
       Step::StatementRetiredKey},
      {"backup after the backup",
       Signed("backup"),
       {.primaryRetired = true},
       1700000100,
       Step::None},
      {"expired", Signed("primary"), {}, 1700086400, Step::StatementExpired},
      {"older serial",
       Signed("primary"),
       {.primarySerial = 8},
       1700000100,
       Step::StatementRollback},
      {"older serial of the other key",
       Signed("backup"),
       {.primarySerial = 8},
       1700000100,
       Step::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.step, Trust(c.bytes, c.record, c.now).step());
  }
}

// The private key is its owner's alone from its creation, and a key is never replaced: every PC
// that pins it would be orphaned.
TEST_F(StatementTrust, ANewKeyIsPrivateAndNeverOverwritten) {
  struct stat st {};
  ASSERT_EQ(0, ::stat(Key("primary").c_str(), &st));
  // The mask drops the file type bits, leaving read and write for the owner and nothing for group
  // or others.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  std::string error;
  EXPECT_FALSE(NewPublisherKey(dir_ + "/primary", &error));
  // Failing is not enough: the same public key must still come out, which shows that the second
  // attempt left the key file as it was.
  EXPECT_EQ(keys_.primary, PublicKeyOf(Key("primary"), nullptr)) << error;
}

// The statement is correctly signed and in date, yet with no key pinned it is refused at the
// signature step, just like one from an unknown key.
TEST_F(StatementTrust, NoPinnedKeyTrustsNothing) {
  TrustedStatement trusted;
  EXPECT_EQ(Step::StatementSignature,
            TrustStatement(Signed("primary"), PinnedKeys{}, {}, 1700000100, trusted).step());
}

}  // namespace
}  // namespace lwp
