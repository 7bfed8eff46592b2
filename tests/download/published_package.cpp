/*
 * Sets up packages for tests in two ways: the real publisher writes a whole tree into the test
 * server's document root, or a manifest is built as XML, scrambled and put straight onto the
 * simulated machine. The image records for the second way can come from ServedImage, which also
 * serves the file.
 */
#include "tests/download/published_package.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/test_bytes.h"
#include "tools/publish/package_publisher.h"

namespace lwp {

namespace fs = std::filesystem;

void PackageTest::Publish(const std::vector<PackageFile>& files) {
  fs::path stage = fs::path(Server().DocumentRoot()).parent_path() / "stage";
  fs::remove_all(stage);
  fs::create_directories(stage);
  PublishOptions options;
  for (const PackageFile& file : files) {
    std::ofstream(stage / file.name, std::ios::binary) << file.bytes;
    options.files.push_back((stage / file.name).string());
    if (!file.title.empty())
      options.titles[file.name] = file.title;
  }
  options.baseUrl = Server().Url("/Brackwell/winpe/files");
  options.outDir = Server().DocumentRoot();
  std::string error;
  // A fatal assertion leaves only this function, so the calling test carries on after a failed
  // publish unless it checks for that itself.
  ASSERT_TRUE(PublishPackage(options, &error)) << error;
}

std::string PackageTest::Served(const std::string& path) const {
  return ReadText((fs::path(Server().DocumentRoot()) / path).string());
}

void PackageTest::PutLocalManifest(const std::vector<ImageRecord>& images) {
  PutLocalManifestXml(LocalManifestXml(images, 936));
}

void PackageTest::PutLocalManifestXml(const std::string& plainXml) {
  machine_.PutFile(u"C:\\WINPE\\localwinpe.xml", ScrambleManifest(plainXml));
}

ImageRecord PackageTest::ServedImage(const std::string& name, const std::string& bytes) {
  ImageRecord image;
  image.title = name;
  image.url = Serve("/files/" + name, bytes);
  image.path = "C:\\WINPE\\" + name;
  // The checksum is taken from the served bytes, so record and download agree until a test changes
  // one of them.
  image.crc = CrcOf(bytes);
  return image;
}

}  // namespace lwp
