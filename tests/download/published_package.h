// Package trees for the refresh and worker tests: published onto the test server with the
// publisher, or written straight onto the machine as a local manifest.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/download/download_fixture.h"
#include "tools/publish/manifest_writer.h"

namespace lwp {

struct PackageFile {
  std::string name;
  std::string bytes;
  std::string title;  // "" for the name
};

class PackageTest : public DownloadTest {
 protected:
  // Publishes the files under /Brackwell/winpe/files with the remote manifest at its fixed URL.
  void Publish(const std::vector<PackageFile>& files);
  // The bytes the server holds at a path under its document root.
  std::string Served(const std::string& path) const;
  // A scrambled local manifest of these images, written to C:\WINPE\localwinpe.xml.
  void PutLocalManifest(const std::vector<ImageRecord>& images);
  void PutLocalManifestXml(const std::string& plainXml);
  // An image whose file is served at /files/<name> and lands in C:\WINPE\<name>.
  ImageRecord ServedImage(const std::string& name, const std::string& bytes);
};

}  // namespace lwp
