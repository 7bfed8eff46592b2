// Processes: CreateProcess starts a program registered for the application file, if the file is
// on the simulated disk, runs it to its end and keeps its exit code.
#include <mutex>

#include "platform/sim/sim_internal.h"

namespace lwp {

namespace {

std::mutex programsByNameMutex;
std::vector<std::pair<std::u16string, SimProgram>>& ProgramsByName() {
  static std::vector<std::pair<std::u16string, SimProgram>> programs;
  return programs;
}

std::u16string FileNameOf(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

class SimProcess : public Process {
 public:
  SimProcess(SimMachine& machine, uint32_t exitCode) : machine_(machine), exitCode_(exitCode) {}
  bool WaitInfinite() override { return true; }  // the program has already run to its end
  std::optional<uint32_t> ExitCode() override { return machine_.GetExitCodeProcess(exitCode_); }

 private:
  SimMachine& machine_;
  uint32_t exitCode_;
};

}  // namespace

void RegisterSimProgramByName(const std::u16string& fileName, SimProgram program) {
  std::lock_guard lock(programsByNameMutex);
  auto& programs = ProgramsByName();
  for (auto& p : programs)
    if (SameName(p.first, fileName)) {
      p.second = std::move(program);
      return;
    }
  programs.emplace_back(fileName, std::move(program));
}

void SimMachine::RegisterProgram(const std::u16string& path, SimProgram program) {
  std::lock_guard lock(mu_);
  for (auto& p : programs_)
    if (SameName(p.first, path)) {
      p.second = std::move(program);
      return;
    }
  programs_.emplace_back(path, std::move(program));
}

Opened<Process> SimMachine::CreateProcess(const std::u16string& applicationName,
                                          const std::u16string& commandLine, uint16_t showWindow) {
  Record("CreateProcess", {Utf8(applicationName), Utf8(commandLine), std::to_string(showWindow)});
  if (WinError e = Failing("CreateProcess"))
    return Fail<Process>(e);
  SimProgram program;
  {
    std::lock_guard lock(mu_);
    Location loc = Resolve(applicationName);
    if (loc.kind != Location::Kind::File)
      return Fail<Process>(loc.error);
    if (!loc.exists)
      return Fail<Process>(loc.parentExists ? win::ERROR_FILE_NOT_FOUND_
                                            : win::ERROR_PATH_NOT_FOUND_);
    if (loc.directory)
      return Fail<Process>(win::ERROR_ACCESS_DENIED_);
    const std::u16string started = RedirectForWow64(applicationName);
    for (auto& p : programs_)
      if (SameName(p.first, started))
        program = p.second;
  }
  if (!program) {
    std::lock_guard lock(programsByNameMutex);
    for (auto& p : ProgramsByName())
      if (SameName(p.first, FileNameOf(applicationName)))
        program = p.second;
  }
  SimProcessRun run{applicationName, commandLine, showWindow, 0};
  // The program runs without the machine's lock: it uses the machine as the program does.
  if (program)
    run.exitCode = program(*this, run);
  {
    std::lock_guard lock(mu_);
    processes_.push_back(run);
  }
  return Opened<Process>{std::make_unique<SimProcess>(*this, run.exitCode), 0};
}

std::optional<uint32_t> SimMachine::GetExitCodeProcess(uint32_t exitCode) {
  Record("GetExitCodeProcess", {std::to_string(exitCode)});
  if (WinError e = Failing("GetExitCodeProcess")) {
    SetLastError(e);
    return std::nullopt;
  }
  return exitCode;
}

}  // namespace lwp
