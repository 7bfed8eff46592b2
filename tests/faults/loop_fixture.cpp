/*
 * Sets up what the looped tests stand on, at two levels. StartServer puts the server and the
 * published package in static members once for a suite; SetUpShape then builds one shape's folder
 * and run set-up from them, so it must come after. TearDown clears only that folder. The remaining
 * functions pick the shapes a suite is instantiated with and make their names fit for tests.
 */
#include "tests/faults/loop_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/machine.h"
#include "tests/support/publish/test_package.h"
#include "tests/support/test_bytes.h"

namespace lwp {

namespace fs = std::filesystem;

std::unique_ptr<PackageServer> LoopFixture::server_;
std::map<std::string, std::string> LoopFixture::package_;
std::string LoopFixture::packageDir_;

void PrintTo(const LoopShape& shape, std::ostream* out) {
  *out << shape.name;
}

void LoopFixture::StartServer(uint32_t seed, const std::string& loop) {
  std::string error;
  server_ = PackageServer::Start(&error);
  // A failed ASSERT leaves only this function; with no server, SetUpShape's own check then fails
  // the test.
  ASSERT_TRUE(server_) << error;
  // Small files, so the many runs stay quick; a damaged copy still shows byte by byte.
  std::optional<std::map<std::string, std::string>> published =
      PublishTestPackage(*server_, WinPePackageFiles(48 << 10, 16 << 10, 8 << 10), seed, &error);
  ASSERT_TRUE(published) << error;
  package_ = std::move(*published);
  packageDir_ = WritePackageDir(package_, loop);
}

void LoopFixture::StopServer() {
  server_.reset();
}

void LoopFixture::SetUpShape(const std::string& loop) {
  ASSERT_TRUE(server_);
  dir_ = (fs::temp_directory_path() /
          ("lwp-" + loop + "-" + GetParam().name + "-" + std::to_string(getpid())))
             .string();
  // Tests on one shape within a process get the same folder name, and a failed one leaves its
  // folder behind, so leftovers go first.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  machineFile_ = SourceDir() + "/tests/machines/" + GetParam().name + ".json";
  description_ = nlohmann::json::parse(ReadText(machineFile_));
  watched_ = WatchedFiles(description_);
  // The description's fixture files are found beside it, wherever the copy is.
  setup_.machineFile = machineFile_;
  setup_.userFile = dir_ + "/install.txt";
  std::ofstream(setup_.userFile) << kInstallUser;
  setup_.transfer = server_->Settings();
  setup_.workDir = dir_;
  setup_.packageDir = packageDir_;
  setup_.copyOut = watched_.stores;
  // RunInstall numbers the host copies in this order: with one store, that is out0 and the first
  // boot file out1.
  setup_.copyOut.insert(setup_.copyOut.end(), watched_.bootFiles.begin(), watched_.bootFiles.end());
  setup_.copyOut.insert(setup_.copyOut.end(), {watched_.image, watched_.sdi});
}

void LoopFixture::TearDown() {
  if (!HasFailure())
    fs::remove_all(dir_);
}

namespace {

template <typename Keep>
std::vector<LoopShape> ShapesWhere(Keep keep) {
  std::vector<LoopShape> shapes;
  for (const LoopShape& shape : kLoopShapes)
    if (keep(shape))
      shapes.push_back(shape);
  return shapes;
}

}  // namespace

std::vector<LoopShape> FaultLoopShapes() {
  return ShapesWhere([](const LoopShape&) { return true; });
}

std::vector<LoopShape> InstallingLoopShapes() {
  return ShapesWhere([](const LoopShape& shape) { return shape.Installs(); });
}

std::vector<LoopShape> KillLoopShapes() {
  // This also keeps 0 away from the kill loop, which uses the stride as a divisor.
  return ShapesWhere([](const LoopShape& shape) { return shape.killChangeStride > 0; });
}

std::string LoopShapeTestName(const LoopShape& shape) {
  std::string name = shape.name;
  // GoogleTest accepts only letters, digits and underscores in a parameter name, so a-b becomes
  // a_b.
  for (char& c : name)
    if (c == '-')
      c = '_';
  return name;
}

}  // namespace lwp
