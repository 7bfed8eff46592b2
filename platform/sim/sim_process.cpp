// Processes: CreateProcess starts a program registered for the application file, if the file is
// on the simulated disk, runs it to its end and keeps its exit code.
#include <mutex>

#include "platform/sim/sim_internal.h"

namespace lwp {

namespace {

// Starts simulated programs and reports their exit codes. CreateProcess checks that the file
// exists, picks a program by full path from the machine's own list or else by bare file name from
// the process-wide list, and runs it to its end before returning. The SimProcess it hands back
// therefore carries a finished exit code. The by-name list is shared by all machines under
// programsByNameMutex, while each machine's list is under its mu_.
std::mutex programsByNameMutex;
std::vector<std::pair<std::u16string, SimProgram>>& ProgramsByName() {
  // Built at the first call, so static initialisers in other source files can register programs
  // whatever their order. Callers hold programsByNameMutex while they use the reference.
  static std::vector<std::pair<std::u16string, SimProgram>> programs;
  return programs;
}

std::u16string FileNameOf(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

class SimProcess : public Process {
 public:
  SimProcess(SimSystem& system, uint32_t exitCode) : system_(system), exitCode_(exitCode) {}
  Result<> WaitInfinite() override { return {}; }  // the program has already run to its end
  // Goes through the system call, so that reading the exit code is recorded and can be made to
  // fail.
  Result<uint32_t> ExitCode() override { return system_.GetExitCodeProcess(exitCode_); }

 private:
  SimSystem& system_;
  uint32_t exitCode_;
};

}  // namespace

void RegisterSimProgramByName(const std::u16string& fileName, SimProgram program) {
  std::lock_guard lock(programsByNameMutex);
  auto& programs = ProgramsByName();
  for (auto& p : programs)
    if (SameName(p.first, fileName)) {
      // Registering a name again replaces its program, so the list holds one entry for each name.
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

Result<std::unique_ptr<Process>> SimSystem::CreateProcess(const std::u16string& applicationName,
                                                          const std::u16string& commandLine,
                                                          uint16_t showWindow) {
  m_.Record("CreateProcess",
            {Utf8(applicationName), Utf8(commandLine), std::to_string(showWindow)});
  if (WinError e = m_.Failing("CreateProcess"))
    return Fail(e);
  SimProgram program;
  {
    std::lock_guard lock(m_.mu_);
    SimMachine::Location loc = m_.Resolve(applicationName);
    if (loc.kind != SimMachine::Location::Kind::File)
      return Fail(loc.error);
    // The missing part decides the error: the file itself, or a folder on the way to it.
    if (!loc.exists)
      return Fail(loc.parentExists ? win::ERROR_FILE_NOT_FOUND_ : win::ERROR_PATH_NOT_FOUND_);
    if (loc.directory)
      return Fail(win::ERROR_ACCESS_DENIED_);
    // Programs are matched by the redirected path, so one started from System32 under WOW64 must
    // be registered under SysWOW64.
    const std::u16string started = m_.RedirectForWow64(applicationName);
    for (auto& p : m_.programs_)
      if (SameName(p.first, started))
        program = p.second;
  }
  // The file name alone is the fallback, tried when no full path matched.
  if (!program) {
    std::lock_guard lock(programsByNameMutex);
    for (auto& p : ProgramsByName())
      if (SameName(p.first, FileNameOf(applicationName)))
        program = p.second;
  }
  // A file without a registered program still starts, and ends with exit code 0.
  SimProcessRun run{applicationName, commandLine, showWindow, 0};
  // The program runs without the machine's lock: it uses the machine as the program does.
  if (program)
    run.exitCode = program(m_, run);
  {
    std::lock_guard lock(m_.mu_);
    // Added after the run, so a process that the program itself started comes before it in the
    // list.
    m_.processes_.push_back(run);
  }
  return std::unique_ptr<Process>(std::make_unique<SimProcess>(*this, run.exitCode));
}

Result<uint32_t> SimSystem::GetExitCodeProcess(uint32_t exitCode) {
  m_.Record("GetExitCodeProcess", {std::to_string(exitCode)});
  if (WinError e = m_.Failing("GetExitCodeProcess"))
    return Fail(e);
  return exitCode;
}

}  // namespace lwp
