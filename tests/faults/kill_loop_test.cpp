// The program killed at every call of an install, with the power cut at that moment. The whole
// program installs WinPE on a machine shape once to record its platform calls; then, for
// each call N, it runs again and ends abruptly after call N, the machine loses what it had not
// made durable (docs/machine-format.md, "Power cuts"), and the machine as it then stands is saved.
// That machine must start: each path the firmware tries holds a whole boot manager (the one it
// had or the package's, byte for byte), and the boot manager's one-time boot sequence, default
// and display order name only entries that boot. Running the program again must heal it: an
// install completes and offers the restart into a whole WinPE entry, and a /remove after that
// gives back the machine as before the first run, the store key for key and the boot files byte
// for byte. The model of the next start (docs/next-start.md) holds each of them: after the cut
// the PC starts as it did or into the package's WinPE, the healed install's next start is the
// package's WinPE and the start after it the one before, and after /remove the start is the one
// before. The same loop runs over /remove on the machine a whole install left: after each stop,
// the PC starts, an install completes into WinPE, and a /remove after it gives all back.
//
// Sampling: a stop after a call that only reads leaves the machine as the stop after the last
// call that changed it, so on the Windows 7 UEFI shape (the one whose EFI boot manager files the
// install replaces) every call that changes the machine is tried, on the other shapes every
// fifth; of the others the first of each name and every `kReadStride`-th. As many trials run at
// a time as the test command's jobs allow; each is three runs. Under the sanitizers a fixed
// sample of the stops runs (tests/faults/loop_sample.h).
//
// LWP_KILL_CALL=N tries that one stop alone and keeps what it left.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "tests/faults/boot_check.h"
#include "tests/faults/install_runs.h"
#include "tests/faults/loop_fixture.h"
#include "tests/faults/loop_sample.h"
#include "tests/support/machine.h"
#include "tests/support/package_server.h"
#include "tests/support/publish/test_package.h"
#include "tests/support/store_reader.h"
#include "tests/support/test_bytes.h"
#include "tests/support/watched_files.h"

namespace lwp {
namespace {

namespace fs = std::filesystem;

constexpr int kReadStride = 40;
// Under the sanitizers each loop runs a sample of its stops (tests/faults/loop_sample.h).
constexpr size_t kSanitizedSample = 24;

constexpr int kStopped = 71;  // the runner's status for a run it stopped

constexpr char kIdleUser[] = "startup-wait: 0\nlocalWinPE: click closebtn\n";

// Calls after which the machine may differ from the call before.
const std::set<std::string> kChangingCalls = {"RegSetValueEx",
                                              "RegCreateKeyEx",
                                              "RegDeleteValue",
                                              "NtDeleteKey",
                                              "RegLoadKey",
                                              "RegUnLoadKey",
                                              "RegSaveKey",
                                              "CopyFile",
                                              "MoveFileEx",
                                              "DeleteFile",
                                              "SetFileAttributes",
                                              "CreateDirectory",
                                              "CreateProcess",
                                              "DefineDosDevice",
                                              "Handle.Write",
                                              "Handle.Flush",
                                              "CreateFile",
                                              "Handle.DeleteOnClose",
                                              "Handle.SetOwner",
                                              "Handle.SetAccessList",
                                              "CreateDirectoryWithSecurity"};

struct Trial {
  uint64_t n = 0;
  std::string call;
  std::vector<std::string> problems;
  std::string kept;  // where a failed trial's transcripts are
};

class KillLoop : public LoopFixture {
 protected:
  static void SetUpTestSuite() { StartServer(11, "kill"); }
  static void TearDownTestSuite() { StopServer(); }
  void SetUp() override {
    SetUpShape("kill");
    idleUser_ = dir_ + "/idle.txt";
    std::ofstream(idleUser_) << kIdleUser;
  }

  std::vector<std::optional<std::string>> BootFiles(const InstallRun& run) const {
    std::vector<std::optional<std::string>> files;
    for (const std::string& path : watched_.bootFiles) files.push_back(run.files.at(path));
    return files;
  }

  std::optional<StoreFile> Store(const InstallRun& run) const {
    auto copy = run.hostFiles.find(watched_.stores.front());
    return copy == run.hostFiles.end() ? std::nullopt : ReadStoreFile(copy->second);
  }

  WinPeExpectation Expected(const InstallRun& run) const {
    return {locator_, run.files.at(watched_.image), run.files.at(watched_.sdi),
            package_.at("WINPE.WIM"), package_.at("BOOT.SDI")};
  }

  // The machine the stop left starts: whole boot managers, lists naming only entries that boot.
  void CheckStarts(const InstallRun& run, std::vector<std::string>& problems) const {
    if (run.status != kStopped)
      problems.push_back("stop run: ends with status " + std::to_string(run.status));
    const std::vector<std::optional<std::string>> files = BootFiles(run);
    for (size_t i = 0; i < files.size(); ++i)
      if (files[i] != bootFilesBefore_[i] && files[i] != bootFilesInstalled_[i])
        problems.push_back("after the cut: " + watched_.bootFiles[i] +
                           (files[i] ? " holds no whole boot manager" : " is missing"));
    std::optional<StoreFile> after = Store(run);
    if (!after) {
      problems.push_back("after the cut: the store is missing or no longer a hive");
      return;
    }
    for (const std::string& p : StartProblems(before_, *after, Expected(run)))
      problems.push_back("after the cut: " + p);
    // The PC starts as it did, or into the package's WinPE; never into an error.
    const std::string next = run.NextStart();
    if (next != nextBefore_ && !run.StartsPackageWinPe())
      problems.push_back("after the cut the next start is " + next);
  }

  // The install from the stopped machine completes, and its next boot is a whole WinPE entry.
  void CheckHealed(const InstallRun& run, std::vector<std::string>& problems) const {
    if (run.status != 0 || !run.Has(kRestartQuestion) || !run.Shown("TipYesDialog").empty()) {
      const std::vector<std::string> messages = run.Shown("TipYesDialog");
      problems.push_back("the next install does not complete (status " +
                         std::to_string(run.status) + ", " +
                         (messages.empty() ? std::string("no message") : messages.back()) + ")");
      return;
    }
    if (!run.StartsPackageWinPe())
      problems.push_back("the next install offers a restart, but the next start is " +
                         run.NextStart());
    else if (run.StartAfter() != nextBefore_)
      problems.push_back("after WinPE the PC starts " + run.StartAfter() + ", not " + nextBefore_);
    if (BootFiles(run) != bootFilesInstalled_)
      problems.push_back("the next install leaves other boot files than a whole install");
  }

  // The remove after it gives back the machine as before the first run.
  void CheckRemoved(const InstallRun& run, std::vector<std::string>& problems) const {
    if (run.status != 0)
      problems.push_back("/remove ends with status " + std::to_string(run.status));
    std::optional<StoreFile> after = Store(run);
    if (!after)
      problems.push_back("after /remove: the store is missing or no longer a hive");
    else if (std::string change = StoreDifference(before_, *after); !change.empty())
      problems.push_back("after /remove the store is not as before: " + change);
    const std::vector<std::optional<std::string>> files = BootFiles(run);
    for (size_t i = 0; i < files.size(); ++i)
      if (files[i] != bootFilesBefore_[i])
        problems.push_back("after /remove " + watched_.bootFiles[i] + " is not the original");
    if (run.NextStart() != nextBefore_)
      problems.push_back("after /remove the next start is " + run.NextStart() + ", not " +
                         nextBefore_);
    // BitLocker as before; or, where the stop came between the suspension and its record, a
    // suspension for one Windows start that no record names, which that start ends by itself.
    if (run.BitLocker() != bitLockerBefore_ &&
        run.BitLocker().find(" suspended for 1 Windows start") == std::string::npos)
      problems.push_back("after /remove BitLocker is " + run.BitLocker() + ", not " +
                         bitLockerBefore_);
  }

  void Prepare(const std::string& installedMachine);
  void StopEveryCall(const std::string& callsFile, const char* what);

  void RunTrial(Trial& t, const std::string& workDir) const {
    InstallSetup stop = stopBase_;
    stop.workDir = workDir;
    stop.stopAfterCall = t.n;
    stop.saveMachineFile = workDir + "/stopped.json";
    InstallRun stopped = RunInstall(stop, std::nullopt, 0);
    if (stopped.Has(" never came"))
      return;  // this run made fewer calls: nothing was stopped
    CheckStarts(stopped, t.problems);

    InstallSetup heal = setup_;
    heal.workDir = workDir;
    heal.machineFile = stop.saveMachineFile;
    heal.saveMachineFile = workDir + "/healed.json";
    InstallRun healed = RunInstall(heal, std::nullopt, 0);
    CheckHealed(healed, t.problems);

    InstallSetup remove = setup_;
    remove.workDir = workDir;
    remove.machineFile = heal.saveMachineFile;
    remove.userFile = idleUser_;
    remove.args = "/remove";
    InstallRun removed = RunInstall(remove, std::nullopt, 0);
    CheckRemoved(removed, t.problems);

    if (!t.problems.empty()) {
      t.kept = dir_ + "/stop-" + std::to_string(t.n);
      fs::create_directories(t.kept);
      std::ofstream(t.kept + "/1-stop.txt") << stopped.Text();
      std::ofstream(t.kept + "/2-install.txt") << healed.Text();
      std::ofstream(t.kept + "/3-remove.txt") << removed.Text();
    }
  }

  std::string idleUser_;
  InstallSetup stopBase_;  // the run that is stopped: the install, or /remove after it
  StoreFile before_;
  std::vector<std::optional<std::string>> bootFilesBefore_, bootFilesInstalled_;
  std::vector<uint8_t> locator_;
  std::string nextBefore_;       // the model's next start before the first run
  std::string bitLockerBefore_;  // the runner's BitLocker line before the first run
};

// The machine before any run, and a whole install from it: what every stop is held to.
void KillLoop::Prepare(const std::string& installedMachine) {
  {
    InstallSetup idle = setup_;
    idle.userFile = idleUser_;
    InstallRun run = RunInstall(idle, std::nullopt, 0);
    ASSERT_EQ(0, run.status) << run.Text();
    std::optional<StoreFile> store = Store(run);
    ASSERT_TRUE(store) << run.Text();
    before_ = *store;
    bootFilesBefore_ = BootFiles(run);
    nextBefore_ = run.NextStart();
    bitLockerBefore_ = run.BitLocker();
  }
  InstallSetup install = setup_;
  install.saveMachineFile = installedMachine;
  InstallRun record = RunInstall(install, std::nullopt, 0, dir_ + "/calls.txt");
  ASSERT_TRUE(record.Has(kRestartQuestion)) << record.Text();
  std::optional<StoreFile> store = Store(record);
  ASSERT_TRUE(store);
  std::vector<std::string> next = ListOf(*store, "24000002");
  ASSERT_FALSE(next.empty());
  locator_ = LocatorOf(*store, next[0]).value_or(std::vector<uint8_t>{});
  bootFilesInstalled_ = BootFiles(record);
}

// Stops `stopBase_`'s run after each chosen call of `callsFile` and runs each trial.
void KillLoop::StopEveryCall(const std::string& callsFile, const char* what) {
  const LoopShape& shape = GetParam();
  const auto started = std::chrono::steady_clock::now();
  const std::vector<RecordedCall> calls = ReadCallRecord(callsFile);
  ASSERT_FALSE(calls.empty());

  const char* only = std::getenv("LWP_KILL_CALL");
  std::vector<Trial> trials;
  std::set<std::string> seen;
  uint64_t reads = 0, changes = 0;
  for (uint64_t n = 1; n <= calls.size(); ++n) {
    const std::string& name = calls[n - 1].name;
    const bool first = seen.insert(name).second;
    if (only ? std::to_string(n) == only
             : first || (kChangingCalls.count(name) ? changes++ % shape.killChangeStride == 0
                                                    : reads++ % kReadStride == 0))
      trials.push_back({n, name + "(" + calls[n - 1].args + ")"});
  }
  const LoopSample sample = ChooseLoopSample(kSanitizedSample);
  if (!only)
    sample.Apply(trials);

  std::atomic<size_t> next{0};
  auto work = [&](int worker) {
    const std::string workDir = dir_ + "/w" + std::to_string(worker);
    fs::create_directories(workDir);
    for (size_t i; (i = next++) < trials.size();) RunTrial(trials[i], workDir);
  };
  std::vector<std::thread> others;
  for (int w = 1; w < LoopWorkers(); ++w) others.emplace_back(work, w);
  work(0);
  for (std::thread& t : others) t.join();

  std::string report;
  size_t failed = 0;
  for (const Trial& t : trials) {
    if (t.problems.empty())
      continue;
    ++failed;
    report += "stop after call " + std::to_string(t.n) + " " + t.call + " (" + t.kept + "):\n";
    for (size_t i = 0; i < t.problems.size() && i < 4; ++i) report += "    " + t.problems[i] + "\n";
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s %s: %zu calls recorded, %zu stops tried (%s), %.0f s\n", shape.name, what,
              calls.size(), trials.size(), sample.Text().c_str(), seconds);
  EXPECT_EQ(0u, failed) << failed << " stops went wrong (LWP_KILL_CALL=N tries one alone):\n"
                        << report;
  if (only)
    ADD_FAILURE() << "kept what stop " << only << " left in " << dir_;
}

TEST_P(KillLoop, EveryStopWithAPowerCutLeavesAMachineThatStartsAndTheNextRunHeals) {
  ASSERT_NO_FATAL_FAILURE(Prepare(dir_ + "/installed.json"));
  stopBase_ = setup_;
  StopEveryCall(dir_ + "/calls.txt", "install");
}

// The same over /remove on the machine a whole install left: after each stop the PC starts, an
// install completes into WinPE, and a /remove after it gives back the machine as before.
TEST_P(KillLoop, EveryStopOfARemovalLeavesAMachineThatStartsAndAnInstallCompletes) {
  const std::string installed = dir_ + "/installed.json";
  ASSERT_NO_FATAL_FAILURE(Prepare(installed));
  stopBase_ = setup_;
  stopBase_.machineFile = installed;
  stopBase_.userFile = idleUser_;
  stopBase_.args = "/remove";
  InstallRun record = RunInstall(stopBase_, std::nullopt, 0, dir_ + "/remove-calls.txt");
  ASSERT_EQ(0, record.status) << record.Text();
  StopEveryCall(dir_ + "/remove-calls.txt", "/remove");
}

// The shapes and how many of their stops are tried are tests/faults/loop_shapes.h's: every change
// on the shape whose EFI boot manager files the install replaces, every fifth on the others,
// whose installs write the same store entries without the refresh.
INSTANTIATE_TEST_SUITE_P(Shapes, KillLoop, ::testing::ValuesIn(KillLoopShapes()),
                         [](const auto& info) { return LoopShapeTestName(info.param); });

}  // namespace
}  // namespace lwp
