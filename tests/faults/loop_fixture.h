// What the fault and the kill loops share: the package server with a small package published
// once per suite, and for each shape a fresh work folder, the shape's machine description, the
// files to watch on it and the run set-up every trial starts from.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "tests/faults/install_runs.h"
#include "tests/faults/loop_shapes.h"
#include "tests/support/package_server.h"
#include "tests/support/watched_files.h"

namespace lwp {

void PrintTo(const LoopShape& shape, std::ostream* out);

// The user confirms the installation and the restart; a message is dismissed, then the program
// closed.
inline constexpr char kInstallUser[] =
    "startup-wait: 10\n"
    "localWinPE: click btnConfirm, click closebtn\n"
    "TipDialog: click btnConfirm\n"
    "TipDialog: click btnConfirm\n"
    "TipYesDialog: click btnConfirm\n";

class LoopFixture : public ::testing::TestWithParam<LoopShape> {
 protected:
  // Starts the server and publishes the package (`seed` picks its bytes) into a package folder
  // named after the loop; a loop's SetUpTestSuite calls it.
  static void StartServer(uint32_t seed, const std::string& loop);
  static void StopServer();

  // Makes the shape's work folder (lwp-<loop>-<shape>-<pid>) and the run set-up: the shape's
  // machine, the installing user, the server, and the stores, boot files, image and SDI file
  // copied out after each run.
  void SetUpShape(const std::string& loop);
  // The work folder goes unless the test failed, to be looked at.
  void TearDown() override;

  static std::unique_ptr<PackageServer> server_;
  static std::map<std::string, std::string> package_;  // the published files by name
  static std::string packageDir_;
  std::string dir_;
  std::string machineFile_;  // the shape's description
  nlohmann::json description_;
  Watched watched_;
  InstallSetup setup_;
};

}  // namespace lwp
