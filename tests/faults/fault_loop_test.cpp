// Every failing call in turn. The whole program installs WinPE on each common machine shape once
// to record its platform calls, then again once per recorded call with that call failing
// (ERROR_ACCESS_DENIED). Each run must end by itself, without a crash, with one of the install
// workflow's messages or its restart question, and leave a machine that starts: the boot
// manager's one-time boot sequence, default and display order name only entries that boot
// (objects a failed step left behind may stay), and the boot partition's files are either all as
// they were or all as a whole install leaves them, never a boot manager half replaced. Offering
// the restart means the next boot is a whole WinPE entry.
//
// The same on the machine an install left, where the install reuses its entry and writes its
// record again: that record must stay whole and as it was. And over /remove on that machine:
// each run ends with code 0 or 30 and leaves a machine that starts, and a second /remove without
// failures on what it left gives the store back as before the install, with no package file left
// and the boot files as a whole removal leaves them.
//
// Sampling: on the default shape (UEFI, Windows 10) every recorded call is tried. On the other
// shapes every call that changes the machine (registry writes, file creation, copies, moves,
// deletions, attributes, folders, processes, GUIDs, file writes) is tried, and of the calls that
// only read, the first of each name and then every `faultReadStride`-th
// (tests/faults/loop_shapes.h): their reads run the same discovery code as the default shape's. A
// call name that turns out not to fail at all (Sleep, GetWindowsDirectory) is tried once. As many
// runs go at a time as the test command's jobs allow. Under the sanitizers each loop runs a fixed
// sample of its trials (tests/faults/loop_sample.h).
//
// LWP_FAULT_CALL=RegSetValueEx:16 tries that one call alone and keeps what it left.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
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

#include "package/crc32.h"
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

constexpr uint32_t kAccessDenied = 5;

// Under the sanitizers each loop runs a sample of its trials (tests/faults/loop_sample.h).
constexpr size_t kSanitizedSample = 40;

// Every message the install workflow ends with.
const std::set<std::string> kWorkflowMessages = {
    "未找到硬盘",
    "未找到系统分区",
    "未找到引导分区",
    "系统分区下未找到操作系统",
    "请安装WINPE到当前硬盘系统分区",
    "建议您在Windows模式下运行",
    "此电脑无法启动64位WINPE",
    "获取安装分区信息失败",
    "安装分区空闲空间必须大于1GB",
    "WINPE下载失败",
    "本地WINPE安装失败",
    "无法确定系统分区的BitLocker保护状态",
    "系统分区已启用BitLocker保护，Windows 7下无法安装WINPE",
    "暂停BitLocker保护失败",
    "下次重启电脑将会自动进入WINPE系统"};

// Calls that change the machine: each one is tried wherever it comes.
const std::set<std::string> kChangingCalls = {"RegSetValueEx",   "RegCreateKeyEx",
                                              "RegDeleteValue",  "NtDeleteKey",
                                              "RegLoadKey",      "RegUnLoadKey",
                                              "CopyFile",        "MoveFileEx",
                                              "DeleteFile",      "SetFileAttributes",
                                              "CreateDirectory", "CreateProcess",
                                              "DefineDosDevice", "InitiateSystemShutdownEx",
                                              "CoCreateGuid",    "Handle.Write",
                                              "CreateFile"};

// One call to fail, and what its run showed.
struct Trial {
  RecordedCall call;
  uint64_t nth = 0;
  bool failed = false;  // the call did fail
  std::string end;      // the message the run ended with, or "restart"
  std::vector<std::string> problems;
  std::string transcript;
};

// What an install leaves in X:\WINPE besides the log.
constexpr const char* kPackageNames[] = {"WINPE.WIM",    "BOOT.SDI",       "bootmgr.efi",
                                         "bootmgfw.efi", "localwinpe.xml", "BCD.before"};

class FaultLoop : public LoopFixture {
 protected:
  static void SetUpTestSuite() { StartServer(7, "faults"); }
  static void TearDownTestSuite() { StopServer(); }
  void SetUp() override { SetUpShape("faults"); }

  std::map<std::string, std::optional<std::string>> BootFiles(const InstallRun& run) const {
    std::map<std::string, std::optional<std::string>> files;
    for (const std::string& path : watched_.bootFiles) files[path] = run.files.at(path);
    return files;
  }

  // Each watched store after the run: still a hive, and one the PC starts from; `check` adds
  // what this kind of run must also hold of it, given the store before the run and after it.
  template <typename Check>
  void CheckStores(const InstallRun& run, std::vector<std::string>& problems, Check check) const {
    WinPeExpectation expected{locator_, run.files.at(watched_.image), run.files.at(watched_.sdi),
                              package_.at("WINPE.WIM"), package_.at("BOOT.SDI")};
    for (const std::string& path : watched_.stores) {
      auto copy = run.hostFiles.find(path);
      std::optional<StoreFile> after;
      if (copy != run.hostFiles.end())
        after = ReadStoreFile(copy->second);
      if (!after) {
        problems.push_back(path + ": the store is missing or no longer a hive");
        continue;
      }
      for (const std::string& p : StartProblems(before_.at(path), *after, expected))
        problems.push_back(path + ": " + p);
      check(path, before_.at(path), *after);
    }
  }

  // The problems of one run; none when it ended well and the machine starts.
  std::vector<std::string> Problems(const InstallRun& run, bool expectFailure) const {
    std::vector<std::string> problems;
    if (run.killed)
      problems.push_back("hangs: killed after the time limit");
    else if (run.status == 70)
      problems.push_back("stalls: nothing left that could happen, and no end");
    else if (run.status != 0)
      problems.push_back("ends with status " + std::to_string(run.status) +
                         (run.status > 128 ? " (a crash)" : ""));
    if (expectFailure && !run.Has(" failed with error "))
      problems.push_back("the call never failed: the runs differ before it");

    // One end: the restart question, or one of the workflow's messages.
    const std::vector<std::string> questions = run.Shown("TipDialog");
    const std::vector<std::string> messages = run.Shown("TipYesDialog");
    const bool offeredRestart = !questions.empty() && questions.back() == kRestartQuestion;
    for (const std::string& m : messages)
      if (!kWorkflowMessages.count(m))
        problems.push_back("shows a message the workflow does not have: " + m);
    if (offeredRestart == !messages.empty() && !run.killed)
      problems.push_back(offeredRestart ? "offers a restart and shows a message too"
                                        : "ends with neither a message nor the restart question");

    CheckStores(
        run, problems,
        [&](const std::string& path, const StoreFile& before, const StoreFile& after) {
          // Saying the install failed must be true of the store too: it is as it was.
          if (!messages.empty())
            if (std::string changed = StoreDifference(before, after); !changed.empty())
              problems.push_back(path + ": shows a message, but the store changed: " + changed);
          // The entry reused keeps a whole record, the one it had: a record written again is never
          // missing, never a part.
          if (reusesEntry_)
            for (const auto& [guid, object] : before.objects)
              if (const StoreObject* now = after.Object(guid);
                  object.record && now && now->record != object.record)
                problems.push_back(path + ": the record of " + guid +
                                   (now->record ? " changed" : " is not whole"));
        });
    // The model of the next start holds the run's last word (docs/next-start.md).
    const std::string next = run.NextStart();
    if (next.empty())
      problems.push_back("the runner named no next start");
    else if (next.starts_with("fails:") && next != nextBefore_)
      problems.push_back("the PC no longer starts: " + next);
    if (offeredRestart && !run.StartsPackageWinPe())
      problems.push_back("offers a restart into WinPE, but the next start is " + next);
    else if (offeredRestart && run.StartAfter() != afterBefore_)
      problems.push_back("after WinPE the PC starts " + run.StartAfter() + ", not " + afterBefore_);
    // Saying the install failed means the PC starts as it did, BitLocker included.
    if (!messages.empty() && next != nextBefore_)
      problems.push_back("shows a message, but the next start is " + next + ", not " + nextBefore_);
    if (!messages.empty() && run.BitLocker() != run.BitLockerBefore())
      problems.push_back("shows a message, but BitLocker is " + run.BitLocker() + ", not " +
                         run.BitLockerBefore());

    const auto files = BootFiles(run);
    // A failure message means the boot partition's files are as they were, byte for byte.
    if (!messages.empty() && files != bootFilesBefore_) {
      for (const auto& [path, bytes] : files)
        if (bytes != bootFilesBefore_.at(path))
          problems.push_back(path + (bytes ? " replaced" : " missing") + ", after a message");
    } else if (files != bootFilesBefore_ && files != bootFilesInstalled_) {
      for (const auto& [path, bytes] : files)
        if (bytes != bootFilesBefore_.at(path))
          problems.push_back(path + (bytes ? " replaced" : " missing") +
                             ", while the others are not all replaced");
    }
    return problems;
  }

  // Runs each trial's install with its call failing, two at a time, each worker in a folder of
  // its own; a run that goes wrong keeps its transcript.
  void RunTrials(std::vector<Trial>& trials, const InstallSetup& base) const {
    std::atomic<size_t> next{0};
    auto work = [&](int worker) {
      InstallSetup setup = base;
      setup.workDir = dir_ + "/w" + std::to_string(worker);
      fs::create_directories(setup.workDir);
      // A removal's machine as the run left it: a second removal and an install start from it.
      if (!setup.args.empty())
        setup.saveMachineFile = setup.workDir + "/left.json";
      for (size_t i; (i = next++) < trials.size();) {
        Trial& t = trials[i];
        InstallRun run = RunInstall(setup, CallRef{t.call.name, t.nth}, kAccessDenied);
        t.failed = run.Has(" failed with error ");
        const std::vector<std::string> messages = run.Shown("TipYesDialog");
        if (!setup.args.empty())
          t.end = "exit code " + std::to_string(run.status);
        else
          t.end = messages.empty() ? (run.Has(kRestartQuestion) ? "restart" : "no message")
                                   : messages.back();
        if (!t.failed && t.nth == 1)
          continue;  // this name cannot fail: nothing was tried
        t.problems = setup.args.empty() ? Problems(run, true) : RemoveProblems(run, setup);
        if (!t.problems.empty()) {
          t.transcript = dir_ + "/" + t.call.name + "-" + std::to_string(t.nth) + ".txt";
          std::ofstream(t.transcript) << run.Text();
        }
      }
    };
    std::vector<std::thread> others;
    for (int w = 1; w < LoopWorkers(); ++w) others.emplace_back(work, w);
    work(0);
    for (std::thread& t : others) t.join();
  }

  // Runs the install on setup_'s machine without failures, then once per call with that call
  // failing, and reports every run that went wrong.
  void InstallLoop() {
    const LoopShape& shape = GetParam();
    const auto started = std::chrono::steady_clock::now();

    // The machine as it was: the user closes the program at once.
    {
      InstallSetup idle = setup_;
      idle.userFile = dir_ + "/idle.txt";
      std::ofstream(idle.userFile) << "startup-wait: 0\nlocalWinPE: click closebtn\n";
      InstallRun run = RunInstall(idle, std::nullopt, 0);
      ASSERT_EQ(0, run.status) << run.Text();
      for (const std::string& path : watched_.stores) {
        ASSERT_TRUE(run.hostFiles.count(path)) << path << "\n" << run.Text();
        std::optional<StoreFile> store = ReadStoreFile(run.hostFiles.at(path));
        ASSERT_TRUE(store) << path;
        before_[path] = *store;
      }
      bootFilesBefore_ = BootFiles(run);
      nextBefore_ = run.NextStart();
      afterBefore_ = run.StartAfter();
      bitLockerBefore_ = run.BitLocker();
    }

    // The install without failures, recording its calls.
    const std::string callsFile = dir_ + "/calls.txt";
    InstallRun record = RunInstall(setup_, std::nullopt, 0, callsFile);
    ASSERT_TRUE(record.Has(shape.installEnd)) << record.Text();
    for (const std::string& path : watched_.stores) {
      ASSERT_TRUE(record.hostFiles.count(path)) << path;
      std::optional<StoreFile> store = ReadStoreFile(record.hostFiles.at(path));
      ASSERT_TRUE(store) << path;
      std::vector<std::string> next = ListOf(*store, "24000002");
      if (!next.empty() && (reusesEntry_ || !before_[path].Object(next[0])))
        locator_ = LocatorOf(*store, next[0]).value_or(std::vector<uint8_t>{});
    }
    bootFilesInstalled_ = BootFiles(record);
    {
      std::vector<std::string> problems = Problems(record, false);
      ASSERT_TRUE(problems.empty()) << problems.front() << "\n" << record.Text();
    }
    const std::vector<RecordedCall> calls = ReadCallRecord(callsFile);
    ASSERT_FALSE(calls.empty());
    TryEveryCall(calls, shape.faultReadStride, setup_, started);
  }

  // Runs `base` once per recorded call with that call failing (the reads sampled every
  // `stride`-th), and reports every run that went wrong.
  void TryEveryCall(const std::vector<RecordedCall>& calls, int stride, const InstallSetup& base,
                    std::chrono::steady_clock::time_point started) {
    const LoopShape& shape = GetParam();
    // The calls to fail, the first of each name ahead: they tell which names cannot fail.
    const char* only = std::getenv("LWP_FAULT_CALL");
    std::vector<Trial> firsts, rest;
    std::map<std::string, uint64_t> ordinal;
    uint64_t reads = 0;
    const uint64_t readStride = uint64_t(std::max(stride, 1));
    for (const RecordedCall& call : calls) {
      const uint64_t nth = ++ordinal[call.name];
      if (only && call.name + ":" + std::to_string(nth) != only)
        continue;
      const bool changes = kChangingCalls.count(call.name) > 0;
      if (nth == 1 || only) {
        firsts.push_back({call, nth});
      } else if (changes || reads++ % readStride == 0) {
        rest.push_back({call, nth});
      }
    }
    RunTrials(firsts, base);
    std::set<std::string> cannotFail;
    for (const Trial& t : firsts)
      if (!t.failed)
        cannotFail.insert(t.call.name);
    std::erase_if(rest, [&](const Trial& t) { return cannotFail.count(t.call.name) > 0; });
    const LoopSample sample = ChooseLoopSample(kSanitizedSample);
    sample.Apply(rest);
    RunTrials(rest, base);

    std::map<std::string, size_t> ends;
    std::vector<std::string> findings;
    size_t runs = 0;
    for (const std::vector<Trial>* trials : {&firsts, &rest}) {
      for (const Trial& t : *trials) {
        ++runs;
        if (!t.failed && t.nth == 1)
          continue;  // a call that cannot fail: the run was the recorded one
        ++ends[t.end];
        if (t.problems.empty())
          continue;
        std::string finding = t.call.name + " #" + std::to_string(t.nth) + " (" + t.call.args +
                              "), transcript " + t.transcript + ":";
        for (size_t i = 0; i < t.problems.size() && i < 4; ++i) finding += "\n    " + t.problems[i];
        findings.push_back(finding);
      }
    }

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "%s%s: %zu calls recorded, %zu runs with one failing (beyond the first of each "
        "name, %s), %.0f s\n",
        shape.name, base.args.empty() ? "" : (" " + base.args).c_str(), calls.size(), runs,
        sample.Text().c_str(), seconds);
    for (const auto& [end, count] : ends) std::printf("  %4zu ended with %s\n", count, end.c_str());
    std::string names;
    for (const std::string& n : cannotFail) names += " " + n;
    std::printf("  calls that never fail:%s\n", names.c_str());
    std::string report;
    for (const std::string& f : findings) report += f + "\n";
    EXPECT_TRUE(findings.empty()) << findings.size() << " runs went wrong (LWP_FAULT_CALL=NAME:N "
                                  << "tries one alone and keeps its files):\n"
                                  << report;
    if (only)
      ADD_FAILURE() << "kept what " << only << " left in " << dir_ << " (w*/out*)";
  }

  std::string PackagePath(const std::string& name) const {
    return watched_.image.substr(0, 2) + "\\WINPE\\" + name;
  }

  // The setup that also reads back the package files.
  InstallSetup WithPackageFiles(InstallSetup setup) const {
    for (const char* name : kPackageNames)
      if (PackagePath(name) != watched_.image && PackagePath(name) != watched_.sdi)
        setup.copyOut.push_back(PackagePath(name));
    return setup;
  }

  // The problems of a removal run with one call failing: it ends by itself, leaves a machine that
  // starts, and a second removal without failures gives the store back as it was before the
  // install and the boot files as a whole removal leaves them, with no package file left.
  std::vector<std::string> RemoveProblems(const InstallRun& run, const InstallSetup& setup) const {
    std::vector<std::string> problems;
    if (run.killed)
      problems.push_back("hangs: killed after the time limit");
    else if (run.status != 0 && run.status != 30)
      problems.push_back("ends with status " + std::to_string(run.status) +
                         (run.status > 128 ? " (a crash)" : ""));
    if (!run.Has(" failed with error "))
      problems.push_back("the call never failed: the runs differ before it");
    CheckStores(run, problems,
                [&](const std::string& path, const StoreFile& before, const StoreFile& after) {
                  if (run.status == 0)
                    if (std::string changed = StoreDifference(before, after); !changed.empty())
                      problems.push_back(
                          path + ": ends with code 0, but the store is not as it was: " + changed);
                });

    const std::string next = run.NextStart();
    if (run.status == 0 && next != nextBefore_)
      problems.push_back("ends with code 0, but the next start is " + next + ", not " +
                         nextBefore_ + " as before the install");
    else if (next.empty() || next.starts_with("fails:"))
      problems.push_back("ends with code " + std::to_string(run.status) +
                         ", and the PC does not start: " + next);
    // A suspension of ours is never left behind by a removal that says it is done.
    if (run.status == 0 && run.BitLocker() != bitLockerBefore_)
      problems.push_back("ends with code 0, but BitLocker is " + run.BitLocker() + ", not " +
                         bitLockerBefore_ + " as before the install");

    InstallSetup again = setup;
    again.machineFile = setup.saveMachineFile;
    again.saveMachineFile.clear();
    // An install on what the removal left completes into the package's WinPE.
    InstallSetup install = again;
    install.args.clear();
    install.userFile = setup_.userFile;
    InstallRun reinstalled = RunInstall(install, std::nullopt, 0);
    if (!reinstalled.Has(kRestartQuestion) || !reinstalled.StartsPackageWinPe())
      problems.push_back("an install after it does not complete into WinPE: next start " +
                         reinstalled.NextStart());
    InstallRun second = RunInstall(again, std::nullopt, 0);
    if (second.status != 0)
      problems.push_back("a second removal ends with status " + std::to_string(second.status));
    else if (second.BitLocker() != bitLockerBefore_)
      problems.push_back("after a second removal BitLocker is " + second.BitLocker() + ", not " +
                         bitLockerBefore_);
    for (const std::string& path : watched_.stores) {
      auto copy = second.hostFiles.find(path);
      std::optional<StoreFile> after;
      if (copy != second.hostFiles.end())
        after = ReadStoreFile(copy->second);
      if (!after)
        problems.push_back(path + ": missing after a second removal");
      else if (std::string changed = StoreDifference(before_.at(path), *after); !changed.empty())
        problems.push_back(path + ": not as before the install after a second removal: " + changed);
    }
    if (BootFiles(second) != bootFilesRemoved_)
      problems.push_back("the boot files differ from a whole removal's after a second removal");
    for (const char* name : kPackageNames)
      if (second.files.at(PackagePath(name)))
        problems.push_back(PackagePath(name) + " is left after a second removal");
    return problems;
  }

  std::map<std::string, StoreFile> before_;  // by Windows path
  std::map<std::string, std::optional<std::string>> bootFilesBefore_, bootFilesInstalled_,
      bootFilesRemoved_;
  std::vector<uint8_t> locator_;
  std::string nextBefore_, afterBefore_;  // what the model said of the machine before the run
  std::string bitLockerBefore_;           // and the runner of BitLocker
  // The machine already holds our entry, which the install reuses: the next boot may name it.
  bool reusesEntry_ = false;
};

TEST_P(FaultLoop, EveryFailingCallEndsWellAndLeavesAMachineThatStarts) {
  InstallLoop();
}

// The same on the machine an install left: the entry is there to be reused, its record is
// written again.
// The shapes an install completes on: the machine it leaves holds our entry.
class FaultLoopAfterInstall : public FaultLoop {};

TEST_P(FaultLoopAfterInstall, EveryFailingCallOfAnInstallThatReusesItsEntry) {
  InstallSetup install = WithPackageFiles(setup_);
  install.saveMachineFile = dir_ + "/installed.json";
  InstallRun installed = RunInstall(install, std::nullopt, 0);
  ASSERT_TRUE(installed.Has(kRestartQuestion)) << installed.Text();
  setup_.machineFile = install.saveMachineFile;
  reusesEntry_ = true;
  InstallLoop();
}

// /remove on the machine an install left, once per call with that call failing.
TEST_P(FaultLoopAfterInstall, EveryFailingCallOfARemovalLeavesWhatASecondOneFinishes) {
  const LoopShape& shape = GetParam();
  const auto started = std::chrono::steady_clock::now();
  InstallSetup removal = WithPackageFiles(setup_);
  removal.args = "/remove";
  {
    InstallRun idle = RunInstall(removal, std::nullopt, 0);  // nothing of ours yet
    ASSERT_EQ(0, idle.status) << idle.Text();
    for (const std::string& path : watched_.stores) {
      std::optional<StoreFile> store = ReadStoreFile(idle.hostFiles.at(path));
      ASSERT_TRUE(store) << path;
      before_[path] = *store;
    }
    bootFilesBefore_ = BootFiles(idle);
    nextBefore_ = idle.NextStart();
    afterBefore_ = idle.StartAfter();
    bitLockerBefore_ = idle.BitLocker();
  }
  InstallSetup install = WithPackageFiles(setup_);
  install.saveMachineFile = dir_ + "/installed.json";
  InstallRun installed = RunInstall(install, std::nullopt, 0);
  ASSERT_TRUE(installed.Has(kRestartQuestion)) << installed.Text();
  bootFilesInstalled_ = BootFiles(installed);
  for (const std::string& path : watched_.stores) {
    std::optional<StoreFile> store = ReadStoreFile(installed.hostFiles.at(path));
    ASSERT_TRUE(store) << path;
    std::vector<std::string> next = ListOf(*store, "24000002");
    ASSERT_FALSE(next.empty());
    locator_ = LocatorOf(*store, next[0]).value_or(std::vector<uint8_t>{});
  }
  removal.machineFile = install.saveMachineFile;

  // The removal without failures, recording its calls: the store as before the install.
  const std::string callsFile = dir_ + "/remove-calls.txt";
  InstallRun record = RunInstall(removal, std::nullopt, 0, callsFile);
  ASSERT_EQ(0, record.status) << record.Text();
  ASSERT_EQ(bitLockerBefore_, record.BitLocker()) << record.Text();
  for (const std::string& path : watched_.stores) {
    std::optional<StoreFile> store = ReadStoreFile(record.hostFiles.at(path));
    ASSERT_TRUE(store) << path;
    EXPECT_EQ("", StoreDifference(before_.at(path), *store)) << path;
  }
  bootFilesRemoved_ = BootFiles(record);
  // A removal touches no boot file the install left as it was.
  if (bootFilesInstalled_ == bootFilesBefore_) {
    EXPECT_TRUE(bootFilesRemoved_ == bootFilesBefore_);
  }
  const std::vector<RecordedCall> calls = ReadCallRecord(callsFile);
  ASSERT_FALSE(calls.empty());
  // Each trial is two runs, the second without failures; the reads are sampled as the install's.
  TryEveryCall(calls, shape.faultReadStride, removal, started);
}

std::string ShapeName(const ::testing::TestParamInfo<LoopShape>& info) {
  return LoopShapeTestName(info.param);
}

// The shapes are tests/faults/loop_shapes.h's.
INSTANTIATE_TEST_SUITE_P(Shapes, FaultLoop, ::testing::ValuesIn(FaultLoopShapes()), ShapeName);
INSTANTIATE_TEST_SUITE_P(Shapes, FaultLoopAfterInstall, ::testing::ValuesIn(InstallingLoopShapes()),
                         ShapeName);

}  // namespace
}  // namespace lwp
