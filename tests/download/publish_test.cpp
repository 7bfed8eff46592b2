/*
 * Runs the publisher on real files in a temporary directory and checks both the tree it writes and
 * the options it refuses. The fixture puts inputs under in/ and aims the output at out/; a test
 * builds its options through these helpers, alters a field where needed and calls PublishPackage.
 * The accepted manifest is read back through ShowManifest as code page 936 bytes, so Chinese text
 * has to be converted before it is searched for.
 */
#include "tools/publish/package_publisher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tools/publish/manifest_writer.h"

namespace lwp {
namespace {

namespace fs = std::filesystem;

class Publisher : public ::testing::Test {
 protected:
  Publisher() {
    // mkdtemp overwrites the X's in place, so the template must be a writable array, not a pointer
    // to a literal.
    char pattern[] = "/tmp/lwp-publish-XXXXXX";
    dir_ = mkdtemp(pattern);
    fs::create_directories(dir_ / "in");
  }
  ~Publisher() override { fs::remove_all(dir_); }
  std::string Input(const std::string& name, const std::string& bytes = "x") {
    std::ofstream(dir_ / "in" / name, std::ios::binary) << bytes;
    return (dir_ / "in" / name).string();
  }
  PublishOptions Options(std::vector<std::string> files) {
    PublishOptions options;
    options.files = std::move(files);
    options.baseUrl = "https://winpe.example/Brackwell/winpe/files";
    options.outDir = (dir_ / "out").string();
    return options;
  }
  fs::path dir_;
};

TEST_F(Publisher, WritesTheTreeWithTitlesInTheCodePage) {
  PublishOptions options = Options({Input("WINPE.WIM", "wim"), Input("映像.bin", "img")});
  options.titles["WINPE.WIM"] = "启动映像";
  std::string error;
  ASSERT_TRUE(PublishPackage(options, &error)) << error;
  EXPECT_TRUE(fs::exists(dir_ / "out/Brackwell/winpe/config.xml"));
  EXPECT_TRUE(fs::exists(dir_ / "out/Brackwell/winpe/files/WINPE.WIM"));
  EXPECT_TRUE(fs::exists(dir_ / "out/Brackwell/winpe/files/映像.bin"));

  std::optional<std::string> local =
      ShowManifest((dir_ / "out/Brackwell/winpe/files/localwinpe.xml").string(), &error);
  ASSERT_TRUE(local) << error;
  EXPECT_NE(local->find("encoding=\"GBK\""), std::string::npos);
  EXPECT_NE(local->find("<TITLE>" + *ToCodePage("启动映像", 936) + "</TITLE>"), std::string::npos);
  // One name appears in two encodings: the URL percent-escapes the UTF-8 bytes of 映像 (E6 98 A0 E5
  // 83 8F), while PATH holds the same name in code page 936.
  EXPECT_NE(local->find("/files/%E6%98%A0%E5%83%8F.bin</DOWNLOAD>"), std::string::npos);
  EXPECT_NE(local->find("<PATH>" + *ToCodePage("C:\\WINPE\\映像.bin", 936) + "</PATH>"),
            std::string::npos);
}

TEST_F(Publisher, RefusesWhatTheProgramWouldNotAccept) {
  struct Case {
    const char* what;
    PublishOptions options;
  } cases[] = {
      {"plain http base", Options({Input("a.bin")})},
      {"base climbing out", Options({Input("b.bin")})},
      {"device name", Options({Input("CON.bin")})},
      {"the local manifest's name", Options({Input("LocalWinPE.xml")})},
      {"a name twice", Options({Input("c.bin"), Input("C.BIN")})},
      {"a title outside the code page", Options({Input("d.bin")})},
      {"a name too long for the program", Options({Input(std::string(240, 'n'))})},
  };
  // These patches go by position in the table, so a row inserted above them must shift the indexes
  // 0, 1 and 5.
  cases[0].options.baseUrl = "http://winpe.example/files";
  cases[1].options.baseUrl = "https://winpe.example/files/../../etc";
  cases[5].options.titles["d.bin"] = "한국어";
  for (Case& c : cases) {
    std::string error;
    EXPECT_FALSE(PublishPackage(c.options, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "out/Brackwell/winpe/config.xml")) << c.what;
  }
}

}  // namespace
}  // namespace lwp
