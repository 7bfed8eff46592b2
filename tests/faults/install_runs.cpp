/*
 * Turns a set-up into the runner's command line, runs it as a child process and keeps the printed
 * lines and the files copied to the host. RunInstall fills an InstallRun; the query methods then
 * search its lines afresh at each question, so they depend on the exact wording the runner prints.
 * Two helpers stand beside this: one writes the package folder, the other parses a call record.
 */
#include "tests/faults/install_runs.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child_run.h"

#ifndef LWP_RUNNER
#error "LWP_RUNNER must name the localwinpe-sim program"
#endif

namespace lwp {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::stringstream bytes;
  // An empty file inserts nothing and sets the fail bit on `bytes`, yet str() still gives "", so
  // empty stays distinct from the none of a file that cannot be opened.
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

std::string InstallRun::Text() const {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> InstallRun::Shown(const std::string& windowClass) const {
  std::vector<std::string> texts;
  const std::string head = windowClass + ": shown ";
  const std::string label = "labTip=\"";
  for (const std::string& line : lines) {
    size_t at = line.find(head);
    // The label is looked for only behind the head, and a missing head passes npos on, so both
    // misses end in the one test below.
    size_t tip = at == std::string::npos ? at : line.find(label, at);
    if (tip == std::string::npos)
      continue;
    // Moves past the opening quote: from labTip="Done" the text taken is Done. Without a closing
    // quote, substr runs to the line's end.
    tip += label.size();
    texts.push_back(line.substr(tip, line.find('"', tip) - tip));
  }
  return texts;
}

bool InstallRun::Has(const std::string& text) const {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos)
      return true;
  return false;
}

namespace {

std::string LineAfter(const std::vector<std::string>& lines, const std::string& head) {
  // Searches from the end, so when a head was printed twice the later line answers.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->starts_with(head))
      return it->substr(head.size());
  return "";
}

}  // namespace

std::string InstallRun::NextStart() const {
  return LineAfter(lines, "# next start: ");
}

std::string InstallRun::StartAfter() const {
  return LineAfter(lines, "# start after: ");
}

std::string InstallRun::BitLocker() const {
  return LineAfter(lines, "# BitLocker: ");
}

std::string InstallRun::BitLockerBefore() const {
  return LineAfter(lines, "# before the run, BitLocker: ");
}

bool InstallRun::StartsPackageWinPe() const {
  const std::string next = NextStart();
  return next.starts_with("WinPE ") && next.ends_with("(the package's image)");
}

InstallRun RunInstall(const InstallSetup& setup, const std::optional<CallRef>& failure,
                      uint32_t error, const std::string& callsFile, int limitSeconds) {
  std::vector<std::string> argv = {LWP_RUNNER, "--machine",    setup.machineFile,
                                   "--user",   setup.userFile, "--stall-seconds",
                                   "15",       "--ca-file",    setup.transfer.caFile};
  for (const HostRoute& r : setup.transfer.routes)
    argv.insert(argv.end(), {"--route", r.host + ":" + std::to_string(r.port) + "=" + r.address +
                                            ":" + std::to_string(r.toPort)});
  if (!setup.args.empty())
    argv.insert(argv.end(), {"--args", setup.args});
  if (failure)
    argv.insert(argv.end(), {"--fail-call", failure->name + ":" + std::to_string(failure->nth) +
                                                "=" + std::to_string(error)});
  if (!callsFile.empty())
    argv.insert(argv.end(), {"--calls", callsFile});
  // Calls count from 1, so 0 is free to mean no stop.
  if (setup.stopAfterCall)
    argv.insert(argv.end(), {"--stop-after-call", std::to_string(setup.stopAfterCall)});
  if (!setup.saveMachineFile.empty())
    argv.insert(argv.end(), {"--save-machine", setup.saveMachineFile});
  if (!setup.packageDir.empty())
    argv.insert(argv.end(), {"--package", setup.packageDir});
  std::vector<std::string> hostFiles;
  for (size_t i = 0; i < setup.copyOut.size(); ++i) {
    hostFiles.push_back(setup.workDir + "/out" + std::to_string(i));
    // Successive runs may share a work folder, as a kill trial's three do; a leftover out0 could
    // otherwise be read as this run's copy.
    fs::remove(hostFiles.back());
    argv.insert(argv.end(), {"--copy-out", setup.copyOut[i] + "=" + hostFiles.back()});
  }

  ChildRun spawned = RunChild(argv, std::chrono::seconds(limitSeconds));
  InstallRun run;
  run.status = spawned.status;
  run.killed = spawned.killed;
  std::istringstream lines(spawned.output);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  // The runner leaves an empty file for a file the machine does not have, and says so.
  for (size_t i = 0; i < setup.copyOut.size(); ++i) {
    // The closing " to " keeps a path from matching a longer one that it begins. Each path gets an
    // entry in `files` either way, so callers can use at() on it.
    if (run.Has("# could not copy " + setup.copyOut[i] + " to ")) {
      run.files[setup.copyOut[i]] = std::nullopt;
    } else {
      run.files[setup.copyOut[i]] = ReadHostFile(hostFiles[i]);
      run.hostFiles[setup.copyOut[i]] = hostFiles[i];
    }
  }
  return run;
}

std::string WritePackageDir(const std::map<std::string, std::string>& package,
                            const std::string& loop) {
  const fs::path dir =
      fs::temp_directory_path() / ("lwp-" + loop + "-package-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Each temporary stream closes at the end of its statement, before the folder's name is
  // returned. at() throws when the package lacks either name.
  for (const char* name : {"WINPE.WIM", "BOOT.SDI"})
    std::ofstream(dir / name, std::ios::binary) << package.at(name);
  return dir.string();
}

std::vector<RecordedCall> ReadCallRecord(const std::string& file) {
  std::vector<RecordedCall> calls;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // Only the first tab splits, so later ones stay in the arguments; a line without a tab is all
    // name. Entry i is call i + 1, the number a stop is given.
    size_t tab = line.find('\t');
    calls.push_back({line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
  }
  return calls;
}

}  // namespace lwp
