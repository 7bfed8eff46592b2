// Whole-program scenarios: the runner (localwinpe-sim) started as a child process on a machine
// description with a scripted user, against the real package server (nginx on 127.0.0.1 with a
// test certificate authority) that serves a published package.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/package_server.h"
#include "tests/support/store_reader.h"
#include "tests/support/test_bytes.h"

namespace lwp {

// A machine: a description of tests/machines (or tests/app/machines) with a JSON patch
// (RFC 6902) applied, e.g. R"([{"op": "remove", "path": "/registry/0/values/0"}])".
struct MachineSpec {
  std::string base;  // "uefi-win10", "bios-win7", ..., or the path of a saved machine
  std::string patch = "[]";
};

struct RunResult {
  int status = -1;  // the runner's exit status (the program's exit code, 70 for a stall)
  std::vector<std::string> lines;
  double seconds = 0;  // real time the run took
  std::string Text() const;
};

enum class Server { Reachable, Unreachable };

struct RunOptions {
  Server server = Server::Reachable;
  std::vector<std::string> extraArgs;
};

class RunnerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override { ASSERT_TRUE(server_) << "the package server did not start"; }

  // Writes the machine and the user file into this test's folder and runs the program.
  RunResult Run(const MachineSpec& machine, const std::string& user,
                const RunOptions& options = {});

  // A folder of this test's own, removed afterwards.
  std::string TestDir();
  // The published local manifest, scrambled, as served.
  static std::string PublishedLocalManifest();
  // The published statement (config.sig), as served.
  static std::string PublishedStatement();

  static std::unique_ptr<PackageServer> server_;
  std::string dir_;
  int runs_ = 0;

  ~RunnerTest() override;
};

// A JSON patch operation making \WINPE on the Windows volume (volumes/1) the folder an earlier
// run left: the administrators' alone, as the program makes it. Files a patch adds there after
// it are the program's own; without it the folder has the drive root's list, and the program
// moves it aside with whatever it holds.
std::string PackageFolderOp();

// The texts of the program's two good ends.
inline constexpr char kRestartQuestionText[] = "是否立即重启电脑进入WINPE系统?";
inline constexpr char kNextStartIsWinPeText[] = "下次重启电脑将会自动进入WINPE系统";

// Holds the run's last word against the model of the next start (docs/next-start.md), which the
// runner prints before and after the run: a restart question, the notice that the next start
// enters WinPE or /install's exit code 0 means the next start is WinPE and the one after it what
// the PC started before; a failure message or code means the next start did not change. Every
// Run() checks it.
void ExpectLastWordHolds(const RunResult& run, const std::vector<std::string>& extraArgs);

// Every expected text appears in the transcript, each in a line after the previous one's.
::testing::AssertionResult InOrder(const RunResult& run, const std::vector<std::string>& expected);
// No line contains the text.
::testing::AssertionResult Absent(const RunResult& run, const std::string& text);

}  // namespace lwp
