/*
 * Turns a machine description and a user script into one finished child run and judges its
 * transcript. Run patches the description, writes it beside the script in the test's folder,
 * starts the runner with routes to the shared package server and splits its output into lines.
 * Those lines feed ExpectLastWordHolds at once, then the tests' own InOrder and Absent checks. The
 * server must be started and filled by the suite set-up before the first run, since routes and
 * published files are read from it.
 */
#include "tests/app/runner_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/child_run.h"
#include "tests/support/machine.h"
#include "tests/support/publish/test_package.h"

#ifndef LWP_RUNNER
#error "LWP_RUNNER must name the localwinpe-sim program"
#endif

namespace lwp {

namespace fs = std::filesystem;

// Shared by the whole suite: a test that changed the published files would change them for the
// tests after it.
std::unique_ptr<PackageServer> RunnerTest::server_;

namespace {

constexpr auto kRunLimit = std::chrono::seconds(90);

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The first folder wins when both hold a description of that name. An empty result means none was
// found; Run turns it into a test failure.
std::string MachineFile(const std::string& base) {
  // A machine an earlier run saved (--save-machine), by its path.
  if (base.starts_with("/"))
    return fs::exists(base) ? base : "";
  for (const char* folder : {"/tests/app/machines/", "/tests/machines/"}) {
    std::string path = SourceDir() + folder + base + ".json";
    if (fs::exists(path))
      return path;
  }
  return "";
}

}  // namespace

// Yields a bare operation without brackets, so the caller places it in a patch array. The "/-"
// appends to the volume's file list, hence the folder must come before operations adding files
// inside it.
std::string PackageFolderOp() {
  return R"({"op": "add", "path": "/volumes/1/files/-", "value":
      {"path": "\\WINPE", "folder": true, "owner": "Administrators", "protected": true,
       "access": [{"account": "SYSTEM", "rights": "full", "inherit": ["files", "folders"]},
                  {"account": "Administrators", "rights": "full", "inherit": ["files", "folders"]},
                  {"account": "Users", "rights": "read", "inherit": ["files", "folders"]}]}})";
}

std::string RunResult::Text() const {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A failed ASSERT only leaves this function; if the server did not start, server_ stays null and
// SetUp fails each test. The image size, 3 << 20, is the 3145728 bytes a low-space scenario
// expects in the log.
void RunnerTest::SetUpTestSuite() {
  std::string error;
  server_ = PackageServer::Start(&error);
  ASSERT_TRUE(server_) << error;

  // The package: the WinPE image, its RAM disk boot file and the EFI boot manager files.
  std::vector<TestPackageFile> files = WinPePackageFiles(3 << 20, 256 << 10, 64 << 10);
  // Scenarios look for this title in the download window's label, so the two must change together.
  files[0].title = "WinPE 系统镜像";
  ASSERT_TRUE(PublishTestPackage(*server_, files, 1, &error)) << error;
}

void RunnerTest::TearDownTestSuite() {
  server_.reset();
}

RunnerTest::~RunnerTest() {
  // A failed test keeps its folder, with the machine, user and transcript files of its runs, for
  // inspection.
  if (!dir_.empty() && !HasFailure()) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

// Created on first use. The process id in the name keeps test processes running at the same time
// apart; a leftover of the same name is emptied first.
std::string RunnerTest::TestDir() {
  if (dir_.empty()) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path path = fs::temp_directory_path() /
                    ("lwp-app-" + std::string(info->name()) + "-" + std::to_string(getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
    dir_ = path.string();
  }
  return dir_;
}

std::string RunnerTest::PublishedLocalManifest() {
  return ReadText(server_->DocumentRoot() + "/Brackwell/winpe/files/localwinpe.xml");
}

std::string RunnerTest::PublishedStatement() {
  return ReadText(server_->DocumentRoot() + "/Brackwell/winpe/config.sig");
}

RunResult RunnerTest::Run(const MachineSpec& machine, const std::string& user,
                          const RunOptions& options) {
  const std::string dir = TestDir();
  // Numbers the files of each run, so a test that calls Run twice keeps machine1.json and
  // machine2.json side by side.
  const std::string tag = std::to_string(++runs_);

  std::string base = MachineFile(machine.base);
  if (base.empty()) {
    ADD_FAILURE() << "no machine description " << machine.base << " (is LWP_SOURCE_DIR set?)";
    return {};
  }
  nlohmann::json description = nlohmann::json::parse(ReadText(base));
  description = description.patch(nlohmann::json::parse(machine.patch));
  // Fixture files come from the repository's tests/fixtures/, whatever folder the description is
  // in.
  std::string machineFile = dir + "/machine" + tag + ".json";
  WriteFile(machineFile, description.dump(2));
  std::string userFile = dir + "/user" + tag + ".txt";
  WriteFile(userFile, user);

  std::vector<std::string> argv = {LWP_RUNNER, "--machine",       machineFile, "--user",
                                   userFile,   "--stall-seconds", "15"};
  // Unreachable passes neither certificate nor routes; a test can then supply its own through
  // extraArgs, as the slow-server scenario does.
  if (options.server == Server::Reachable) {
    TransferSettings settings = server_->Settings();
    argv.insert(argv.end(), {"--ca-file", settings.caFile});
    for (const HostRoute& r : settings.routes) {
      if (r.port == 443)
        argv.insert(argv.end(),
                    {"--route", r.host + ":443=" + r.address + ":" + std::to_string(r.toPort)});
    }
  }
  argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());
  const ChildRun child = RunChild(argv, kRunLimit);
  RunResult result;
  result.status = child.status;
  result.seconds = child.seconds;
  std::istringstream lines(child.output);
  for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
  if (child.killed)
    result.lines.push_back("(killed: the run took too long)");
  // Written before the check below, so the transcript is on disk whatever that check finds.
  WriteFile(dir + "/transcript" + tag + ".txt", result.Text());
  ExpectLastWordHolds(result, options.extraArgs);
  return result;
}

void ExpectLastWordHolds(const RunResult& run, const std::vector<std::string>& extraArgs) {
  // Searches from the end, so the last matching line counts. The match is at the line's start,
  // which keeps "# next start: " from finding "# before the run, next start: ". No match gives an
  // empty string.
  auto after = [&](const std::string& head) {
    for (auto it = run.lines.rbegin(); it != run.lines.rend(); ++it)
      if (it->starts_with(head))
        return it->substr(head.size());
    return std::string();
  };
  const std::string before = after("# before the run, next start: ");
  const std::string beforeAfter = after("# before the run, start after: ");
  const std::string next = after("# next start: ");
  const std::string startAfter = after("# start after: ");
  if (before.empty() || next.empty())
    return;  // a run that never got going (bad arguments, a machine that does not load)

  // The program's last word: the restart question or a message of the window, or the exit code
  // of /install.
  enum class Word { None, Success, Failure } word = Word::None;
  const std::string tip = "labTip=\"";
  // Later messages overrule earlier ones. Any other text in a TipYesDialog counts as failure, even
  // the repeated question after a refusal; an ordinary question in TipDialog leaves the word as it
  // was.
  for (const std::string& line : run.lines) {
    const size_t at = line.find(tip);
    if (at == std::string::npos || line.find(": shown ") == std::string::npos)
      continue;
    // The closing quote is sought after the opening one: with the label at 20 and its 8
    // characters, a quote found at 40 gives a length of 12.
    const std::string text =
        line.substr(at + tip.size(), line.find('"', at + tip.size()) - at - tip.size());
    // The notice may go on with a hint (fast startup): it still says the next start is WinPE.
    if (text == kRestartQuestionText || text.starts_with(kNextStartIsWinPeText))
      word = Word::Success;
    else if (line.find("TipYesDialog: shown") != std::string::npos)
      word = Word::Failure;
  }
  // For /install the exit code overrides whatever the labels said. Writing i + 1 < size() keeps
  // the loop from running on an empty list, where size() - 1 would wrap around.
  for (size_t i = 0; i + 1 < extraArgs.size(); ++i)
    if (extraArgs[i] == "--args" && extraArgs[i + 1].find("/install") != std::string::npos)
      word = run.status == 0 ? Word::Success : Word::Failure;

  if (word == Word::Success) {
    EXPECT_TRUE(next.starts_with("WinPE ") && startAfter == beforeAfter)
        << "the run says the next start enters WinPE, but the model says the next start is " << next
        << " and the one after it " << startAfter << " (before the run: " << beforeAfter << ")\n"
        << run.Text();
  } else if (word == Word::Failure) {
    // A run without a recognised word, such as /remove with no window, reaches neither branch.
    EXPECT_EQ(before, next) << "the run ends with a failure, but the next start changed\n"
                            << run.Text();
    // Nor is BitLocker left suspended by a run that says it failed.
    EXPECT_EQ(after("# before the run, BitLocker: "), after("# BitLocker: "))
        << "the run ends with a failure, but BitLocker changed\n"
        << run.Text();
  }
}

::testing::AssertionResult InOrder(const RunResult& run, const std::vector<std::string>& expected) {
  // The position never moves back and steps past each match, so one line cannot satisfy two
  // expected texts, and a text seen only earlier counts as missing.
  size_t at = 0;
  for (const std::string& text : expected) {
    bool found = false;
    for (; at < run.lines.size(); ++at) {
      if (run.lines[at].find(text) != std::string::npos) {
        found = true;
        ++at;
        break;
      }
    }
    if (!found)
      return ::testing::AssertionFailure()
             << "missing (in this order): " << text << "\ntranscript:\n"
             << run.Text();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Absent(const RunResult& run, const std::string& text) {
  // A run with no lines passes too, so pair this with a check that something did happen.
  for (const std::string& line : run.lines) {
    if (line.find(text) != std::string::npos)
      return ::testing::AssertionFailure() << "unexpected line: " << line << "\ntranscript:\n"
                                           << run.Text();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace lwp
