// The check at the moment of use with publisher keys pinned: the local statement beside the
// manifest is trusted, the manifest must be its bytes, and each file, through the handle the
// step then holds, its size and SHA-256 as well as the manifest's CRC-32.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "package/package_check.h"
#include "package/signed_package.h"
#include "platform/sim/sim_machine.h"
#include "system/package_folder.h"
#include "tests/support/same_crc.h"
#include "tests/support/test_bytes.h"
#include "tools/publish/manifest_writer.h"
#include "tools/publish/statement_signer.h"

namespace lwp {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kImage[] = u"C:\\WINPE\\WINPE.WIM";
constexpr char16_t kSdi[] = u"C:\\WINPE\\BOOT.SDI";
constexpr char16_t kManifest[] = u"C:\\WINPE\\localwinpe.xml";

uint32_t Crc(const std::string& bytes) {
  return Crc32Update(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

FileDigest Digest(const std::string& bytes) {
  return {bytes.size(), *Sha256Of(bytes)};
}

class SignedCheck : public ::testing::Test {
 protected:
  SignedCheck() : scoped_(machine_) {
    machine_.SetSystemRoot(u"C:\\Windows");
    machine_.SetAnsiCodePage(936);
    SimVolume c;
    c.letter = u'C';
    machine_.AddVolume(c);
  }
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / ("lwp-signed-check-" + std::to_string(getpid()))).string();
    fs::remove_all(dir_);
    ASSERT_TRUE(NewPublisherKey(dir_ + "/primary", nullptr));
    keys_.primary = PublicKeyOf(dir_ + "/primary/publisher.key", nullptr);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The package as a signed download leaves it; `change` alters the statement before signing.
  void PutSignedPackage(const std::function<void(PackageStatement&)>& change = {}) {
    const std::string manifest = ScrambleManifest(
        LocalManifestXml({{"WINPE.WIM", "https://h/w", "C:\\WINPE\\WINPE.WIM", Crc(image_)},
                          {"BOOT.SDI", "https://h/s", "C:\\WINPE\\BOOT.SDI", Crc(sdi_)}},
                         936));
    PackageStatement s;
    s.serial = 1;
    s.issued = UtcNowSeconds() - 60;
    s.expires = s.issued + 86400;
    s.remoteManifest = Digest("remote");
    s.localManifest = Digest(manifest);
    s.files = {{"WINPE.WIM", Digest(image_)}, {"BOOT.SDI", Digest(sdi_)}};
    if (change)
      change(s);
    ASSERT_TRUE(machine_.PutFile(kImage, image_));
    ASSERT_TRUE(machine_.PutFile(kSdi, sdi_));
    ASSERT_TRUE(machine_.PutFile(kManifest, manifest));
    ASSERT_TRUE(machine_.PutFile(LocalStatementPath(kManifest),
                                 *SignStatement(s, dir_ + "/primary/publisher.key", nullptr)));
    ASSERT_TRUE(machine_.PutSecurity(u"C:\\WINPE", PackageFolderSecurity()));
  }

  SimMachine machine_;
  ScopedPlatform scoped_;
  std::string dir_;
  PinnedKeys keys_;
  const std::string image_ = Pattern(8192, 1);
  const std::string sdi_ = Pattern(300, 2);
};

TEST_F(SignedCheck, OnlyTheBytesTheStatementNamesAreHeld) {
  struct Case {
    const char* name;
    std::function<void()> spoil;  // after the signed package is in place
    Step step;
  };
  const std::vector<Case> cases = {
      {"signed and whole", [] {}, Step::None},
      {"the image swapped for one of the same CRC-32",
       [&] { machine_.PutFile(kImage, SameCrcOtherBytes(image_)); }, Step::StatementFile},
      {"the statement gone",
       [&] { EXPECT_TRUE(machine_.files().DeleteFile(LocalStatementPath(kManifest))); },
       Step::PackageManifest},
      {"the manifest of other bytes",
       [&] { PutSignedPackage([](PackageStatement& s) { s.localManifest.size++; }); },
       Step::StatementManifest},
      {"a file the statement does not name",
       [&] { PutSignedPackage([](PackageStatement& s) { s.files.pop_back(); }); },
       Step::StatementFile},
      {"a size the file does not have",
       [&] { PutSignedPackage([](PackageStatement& s) { s.files[0].digest.size--; }); },
       Step::StatementFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutSignedPackage();
    c.spoil();
    HeldPackageFiles held;
    EXPECT_EQ(c.step, CheckAndHoldPackageFiles({kImage, kSdi}, held, keys_).step());
    if (c.step == Step::None) {
      EXPECT_EQ(2u, held.size());
    }
  }
}

// Without pinned keys the check is the one it always was: no statement is asked for.
TEST_F(SignedCheck, WithoutPinnedKeysNoStatementIsAskedFor) {
  PutSignedPackage();
  ASSERT_TRUE(machine_.files().DeleteFile(LocalStatementPath(kManifest)));
  HeldPackageFiles held;
  EXPECT_TRUE(CheckAndHoldPackageFiles({kImage, kSdi}, held, PinnedKeys{}));
  EXPECT_EQ(2u, held.size());
}

}  // namespace
}  // namespace lwp
