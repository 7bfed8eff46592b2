// A hostile package server against a program that pins the publisher's keys (the runner pins the
// test keys the build made): whatever the server answers that the publisher did not sign, or
// signed for another release, ends the install without windows with its own message and code,
// the log names the reason, and the next start stays what it was (ExpectLastWordHolds).
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "package/crc32.h"
#include "package/publisher_keys.h"
#include "package/statement.h"
#include "package/statement_trust.h"
#include "tests/app/runner_fixture.h"
#include "tests/support/publish/test_package.h"
#include "tests/support/same_crc.h"
#include "tools/publish/statement_signer.h"

namespace lwp {
namespace {

namespace fs = std::filesystem;

constexpr char kLog[] = "C:\\WINPE\\localwinpe.log";
constexpr char kStatement[] = "Brackwell/winpe/config.sig";
constexpr char kRemoteManifest[] = "Brackwell/winpe/config.xml";
constexpr char kLocalManifest[] = "Brackwell/winpe/files/localwinpe.xml";
constexpr char kImage[] = "Brackwell/winpe/files/WINPE.WIM";
constexpr int64_t kDay = 86400;

std::vector<TestPackageFile> Files() {
  std::vector<TestPackageFile> files = WinPePackageFiles(3 << 20, 256 << 10, 64 << 10);
  files[0].title = "WinPE 系统镜像";
  return files;
}

uint32_t Crc(const std::string& bytes) {
  return Crc32Update(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string KeyIdOfTestKey(const std::string& which) {
  std::optional<PublisherKey> key = PublicKeyOf(TestKeyFile(which), nullptr);
  return key ? KeyIdHex(KeyIdOf(*key)) : "";
}

// The machine has seen the publisher's statements before: its record under the program's key.
std::string RecordPatch(const std::string& valuesJson) {
  return R"([{"op": "add", "path": "/registry/-", "value":
      {"key": "SOFTWARE\\Brackwell\\LocalWinPE\\Publisher", "values": [)" +
         valuesJson + "]}}]";
}

// The served statement, its signed text read, changed and signed again with `keyFile`.
std::string Resigned(PackageServer& server, const std::string& keyFile,
                     const std::function<void(PackageStatement&)>& change) {
  const std::string bytes = ReadText(server.DocumentRoot() + "/" + kStatement);
  std::optional<SignedStatement> split = SplitSignedStatement(bytes);
  std::optional<PackageStatement> statement =
      split ? ParseStatementBody(split->body) : std::nullopt;
  if (!statement)
    return "";
  change(*statement);
  return SignStatement(*statement, keyFile, nullptr).value_or("");
}

struct HostileCase {
  const char* name;
  // Changes what the server answers (the good package is published anew before each case).
  std::function<void(PackageServer&, const std::string& dir)> serve;
  std::string patch = "[]";  // the machine's registry before the run
  const char* logged;        // the reason the log must name
};

TEST_F(RunnerTest, WhatThePublisherDidNotSignIsNeitherDownloadedNorBooted) {
  std::string error;
  const std::vector<HostileCase> cases = {
      {"statement missing",
       [](PackageServer& s, const std::string&) {
         fs::remove(s.DocumentRoot() + "/" + kStatement);
       },
       "[]", "remote statement: download: error status from the server"},
      {"bad signature",
       [](PackageServer& s, const std::string&) {
         std::string bytes = ReadText(s.DocumentRoot() + "/" + kStatement);
         const size_t at = bytes.find("serial 1\n");
         bytes[at + 7] = '9';  // the text no longer what was signed
         s.PutFile(kStatement, bytes);
       },
       "[]", "no pinned publisher key signed it"},
      {"signed by an unknown key",
       [](PackageServer& s, const std::string& dir) {
         ASSERT_TRUE(NewPublisherKey(dir + "/stranger", nullptr));
         s.PutFile(kStatement,
                   Resigned(s, dir + "/stranger/publisher.key", [](PackageStatement&) {}));
       },
       "[]", "no pinned publisher key signed it"},
      {"a file with the CRC-32 of the signed one but not its SHA-256",
       [](PackageServer& s, const std::string&) {
         const std::string image = ReadText(s.DocumentRoot() + "/" + kImage);
         const std::string forged = SameCrcOtherBytes(image);
         ASSERT_EQ(Crc(image), Crc(forged));
         ASSERT_NE(image, forged);
         s.PutFile(kImage, forged);
       },
       "[]", "arrived whole by its CRC-32 but not the size and SHA-256"},
      {"an older signed release than this PC has seen", [](PackageServer&, const std::string&) {},
       RecordPatch(R"({"name": "Serial )" + KeyIdOfTestKey("primary") + R"(", "string": "5"})"),
       "its serial 1 is below 5"},
      {"an expired statement",
       [&error](PackageServer& s, const std::string&) {
         TestSigning old;
         old.issued = UtcNowSeconds() - 10 * kDay;
         old.validSeconds = kDay;
         ASSERT_TRUE(PublishTestPackage(s, Files(), 1, &error, old)) << error;
       },
       "[]", "this PC's clock says"},
      {"a statement whose sizes are false",
       [](PackageServer& s, const std::string&) {
         s.PutFile(kStatement, Resigned(s, TestKeyFile("primary"), [](PackageStatement& st) {
                     for (StatementFile& f : st.files)
                       if (f.name == "WINPE.WIM")
                         ++f.digest.size;
                   }));
       },
       "[]", "not the size and SHA-256"},
      // The newer release's statement passes the serial check; the older release's manifests,
      // which agree with each other by CRC-32, do not pass for it.
      {"the manifests of an older release under the statement of a newer one",
       [&error](PackageServer& s, const std::string&) {
         const std::string remote = ReadText(s.DocumentRoot() + "/" + kRemoteManifest);
         const std::string local = ReadText(s.DocumentRoot() + "/" + kLocalManifest);
         TestSigning newer;
         newer.serial = 2;
         ASSERT_TRUE(PublishTestPackage(s, Files(), 11, &error, newer)) << error;
         s.PutFile(kRemoteManifest, remote);
         s.PutFile(kLocalManifest, local);
       },
       "[]", "remote manifest: not the one the publisher's statement names"},
      {"signed by the primary key after the backup key retired it",
       [](PackageServer&, const std::string&) {},
       RecordPatch(R"({"name": "Retired )" + KeyIdOfTestKey("primary") + R"(", "dword": 1})"),
       "which the backup key has retired"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PublishTestPackage(*server_, Files(), 1, &error)) << error;
    c.serve(*server_, TestDir());
    const std::string log = TestDir() + "/log.txt";
    fs::remove(log);
    RunResult run = Run(
        {"uefi-win10", c.patch}, "",
        {Server::Reachable, {"--args", "/install", "--copy-out", std::string(kLog) + "=" + log}});
    EXPECT_EQ(22, run.status) << run.Text();
    EXPECT_TRUE(InOrder(run, {"failed: WINPE安装包签名校验失败", "process ends with code 22"}));
    const std::string text = ReadText(log);
    EXPECT_NE(std::string::npos, text.find(c.logged)) << text;
  }
  ASSERT_TRUE(PublishTestPackage(*server_, Files(), 1, &error)) << error;
}

// The backup key takes over: a release it signs installs, and the PC then refuses the primary.
TEST_F(RunnerTest, AReleaseSignedByTheBackupKeyInstalls) {
  std::string error;
  TestSigning backup;
  backup.key = "backup";
  ASSERT_TRUE(PublishTestPackage(*server_, Files(), 1, &error, backup)) << error;
  RunResult run = Run({"uefi-win10"}, "", {Server::Reachable, {"--args", "/install"}});
  EXPECT_EQ(0, run.status) << run.Text();
  ASSERT_TRUE(PublishTestPackage(*server_, Files(), 1, &error)) << error;
}

}  // namespace
}  // namespace lwp
