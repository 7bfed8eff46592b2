// Manifests that no publisher wrote, left on the machine's disk or answered by the server: the
// runner pins the test publisher keys, so the publisher's statement refuses them before any of
// their bytes is parsed; the program says in its log that the manifest was at fault, and never
// crashes.
#include <string>
#include <vector>

#include "package/manifest.h"
#include "tests/app/runner_fixture.h"
#include "tools/publish/manifest_writer.h"

namespace lwp {
namespace {

constexpr char kLog[] = "C:\\WINPE\\localwinpe.log";
constexpr char kRemoteManifest[] = "Brackwell/winpe/config.xml";
constexpr char kNotAManifest[] = "remote manifest: not a manifest";

std::string Plain(const std::string& scrambled) {
  return DescrambleManifest(reinterpret_cast<const uint8_t*>(scrambled.data()), scrambled.size());
}

struct BadManifest {
  const char* name;
  std::string bytes;
  const char* remoteLog;  // what the log says when the server answers it
  // The install's exit code when the server answers it: refused as unsigned, or a manifest that
  // never arrived.
  int remoteCode = 22;
};

constexpr char kNotSigned[] = "remote manifest: not the one the publisher's statement names";

// Each bad form, made from a real manifest of the package server.
std::vector<BadManifest> BadForms(const std::string& published) {
  const std::string plain = Plain(published);
  // As deep as fits under the size limit.
  std::string deep;
  for (int i = 0; i < 120000; ++i) deep += "<a>";
  for (int i = 0; i < 120000; ++i) deep += "</a>";
  // Past the size limit by a comment, and so valid XML otherwise.
  const std::string padded = plain + "<!--" + std::string(kMaxManifestBytes, ' ') + "-->";
  return {
      {"nested 120000 deep", ScrambleManifest(deep), kNotSigned},
      {"larger than any real manifest", ScrambleManifest(padded),
       "remote manifest: download: too large", 18},
      {"cut in the middle", published.substr(0, published.size() / 2), kNotSigned},
      {"not scrambled", plain, kNotSigned},
  };
}

// The bad local manifest already on disk beside the publisher's statement, and no server: the
// download window fails at once, and the log names the local manifest as the reason.
TEST_F(RunnerTest, ABadLocalManifestIsRefusedBeforeItIsRead) {
  for (const BadManifest& bad : BadForms(PublishedLocalManifest())) {
    SCOPED_TRACE(bad.name);
    std::string patch = "[" + PackageFolderOp() +
                        R"(, {"op": "add", "path": "/volumes/1/files/-", "value":
        {"path": "\\WINPE\\localwinpe.xml", "base64": ")" +
                        Base64(bad.bytes) + R"("}},
        {"op": "add", "path": "/volumes/1/files/-", "value":
        {"path": "\\WINPE\\localwinpe.sig", "base64": ")" +
                        Base64(PublishedStatement()) + R"("}}])";
    std::string log = TestDir() + "/log.txt";
    RunResult run = Run({"uefi-win10", patch},
                        "startup-wait: 0\n"
                        "localWinPE: click btnConfirm, click closebtn\n"
                        "TipDialog: click btnConfirm\n"
                        "TipYesDialog: click btnConfirm\n",
                        {Server::Unreachable, {"--copy-out", std::string(kLog) + "=" + log}});
    EXPECT_TRUE(InOrder(run, {"TIPDOWN: shown", "TIPDOWN: result 0",
                              "labTip=\"WINPE安装包签名校验失败\"", "process ends with code 0"}));
    EXPECT_TRUE(Absent(run, "restart"));
    std::string text = ReadText(log);
    EXPECT_NE(std::string::npos, text.find("the local manifest is not the one the statement names"))
        << text;
    EXPECT_EQ(std::string::npos, text.find("moved aside")) << text;  // the manifest was read
  }
}

// The same forms answered by the server as the remote manifest, on a machine without a local
// one: the start-up task never applies them, and the install is refused as unsigned.
TEST_F(RunnerTest, ABadRemoteManifestIsRefusedBeforeItIsRead) {
  const std::string good = ReadText(server_->DocumentRoot() + "/" + kRemoteManifest);
  for (const BadManifest& bad : BadForms(good)) {
    SCOPED_TRACE(bad.name);
    server_->PutFile(kRemoteManifest, bad.bytes);
    std::string log = TestDir() + "/log.txt";
    RunResult run = Run(
        {"uefi-win10"}, "",
        {Server::Reachable, {"--args", "/install", "--copy-out", std::string(kLog) + "=" + log}});
    EXPECT_EQ(bad.remoteCode, run.status) << run.Text();
    EXPECT_TRUE(InOrder(run, {"process ends with code " + std::to_string(bad.remoteCode)}));
    std::string text = ReadText(log);
    EXPECT_NE(std::string::npos, text.find(bad.remoteLog)) << text;
    EXPECT_EQ(std::string::npos, text.find(kNotAManifest)) << text;  // never parsed
  }
  server_->PutFile(kRemoteManifest, good);
}

}  // namespace
}  // namespace lwp
