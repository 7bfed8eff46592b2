#include "app/sim/runner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "app/entry.h"
#include "app/main_win.h"
#include "app/run_state.h"
#include "download/manifest_refresh.h"
#include "kit/headless/events.h"
#include "kit/headless/headless_backend.h"
#include "kit/headless/scripted_user.h"
#include "kit/headless/snapshot.h"
#include "kit/kit.h"
#include "platform/sim/boot_editor.h"
#include "platform/sim/sim_description.h"
#include "skin/embedded_skin.h"
#include "text/guid_text.h"
#include "text/wide.h"

namespace lwp::runner {

namespace {

namespace fs = std::filesystem;

using kit::KitEvent;
using kit::WindowHandle;

constexpr char16_t kProgramFileName[] = u"localwinpe.exe";

// The runner's own state beside the program's: everything the run's end needs; one per process.
struct RunnerState {
  const RunnerOptions* options = nullptr;
  lwp::RunState* program = nullptr;  // the program's own run state, which the runner owns
  SimMachine* machine = nullptr;
  kit::HeadlessBackend* backend = nullptr;
  WindowHandle otherCopy = 0;
  bool finishing = false;
  std::string description;  // the machine's description, for --save-machine
  bool stopped = false;
};
RunnerState run;

void Line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// BitLocker of the machine's volumes, for the lines around the run: "C: on", "C: suspended for
// 1 Windows start"; empty when no volume is encrypted.
std::string BitLockerText(const SimMachine& m) {
  std::string text;
  for (const SimVolume& v : m.Volumes()) {
    if (!v.bitLocker)
      continue;
    if (!text.empty())
      text += ", ";
    text += v.letter ? std::string(1, char(v.letter)) + ":" : ToUtf8(GuidText(v.guid));
    switch (v.bitLocker->protection) {
      case SimBitLocker::Protection::Off:
        text += " off";
        break;
      case SimBitLocker::Protection::On:
        text += " on";
        break;
      case SimBitLocker::Protection::Suspended:
        text += v.bitLocker->suspendCount
                    ? " suspended for " + std::to_string(v.bitLocker->suspendCount) +
                          " Windows start" + (v.bitLocker->suspendCount > 1 ? "s" : "")
                    : " suspended until resumed";
        break;
    }
  }
  return text;
}

std::string Stamp() {
  uint64_t ms = run.backend ? run.backend->Now() : 0;
  char text[32];
  std::snprintf(text, sizeof text, "[%02llu:%02llu.%03llu] ", (unsigned long long)(ms / 60000),
                (unsigned long long)(ms / 1000 % 60), (unsigned long long)(ms % 1000));
  return text;
}

// One call a line: its name, then its arguments, separated by tabs.
void WriteCallRecord(const SimMachine& machine, const std::string& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const SimCall& call : machine.Calls()) {
    out << call.name;
    for (std::string arg : call.args) {
      for (char& c : arg)
        if (c == '\t' || c == '\n' || c == '\r')
          c = ' ';
      out << '\t' << arg;
    }
    out << '\n';
  }
  if (!out.flush())
    Line("# could not write the call record to " + file);
}

[[noreturn]] void Finish(int code);

// The program ends between two calls, as a killed process does, and the power goes with it:
// nothing it would still undo is undone, and what the machine had not made durable is lost.
// Runs as the next call starts, on whichever thread makes it, with the machine's lock held.
[[noreturn]] void StopAbruptly() {
  run.stopped = true;
  Line("# stopped after call " + std::to_string(run.options->stopAfterCall) +
       ", and the power goes");
  run.machine->PowerCut();
  Finish(kExitStopped);
}

// The end of the run, however it came: the machine's registry is written out as Windows keeps
// it on disk (not after a power cut), the files asked for are copied out, and the process ends
// with `code`.
[[noreturn]] void Finish(int code) {
  run.finishing = true;
  if (SimMachine* m = run.machine) {
    if (const RunnerOptions::CallFailure& f = run.options->failCall; f.nth) {
      std::string call =
          (f.call.empty() ? std::string("call") : f.call) + " #" + std::to_string(f.nth);
      Line(m->NthCallFailed() ? "# " + call + " failed with error " + std::to_string(f.error)
                              : "# " + call + " never failed");
    }
    if (uint64_t n = run.options->stopAfterCall; n && !run.stopped)
      Line("# call " + std::to_string(n) + " never came");
    if (!run.options->callsFile.empty())
      WriteCallRecord(*m, run.options->callsFile);
    // Windows writes its loaded hives lazily and at shutdown; a power cut gave them no chance,
    // and PowerCut already put each back to what its file held.
    if (!run.stopped)
      for (const std::u16string& hive : m->LoadedHives()) m->FlushHive(hive);
    // What the PC starts next, as its disks now stand: the words of the run are held to it.
    const nextstart::Starts starts =
        nextstart::PredictStarts(*m, run.options->package ? &*run.options->package : nullptr);
    Line("# next start: " + starts.next.Text());
    Line("# start after: " + starts.after.Text());
    if (const std::string b = BitLockerText(*m); !b.empty())
      Line("# BitLocker: " + b);
    if (const std::string& file = run.options->saveMachineFile; !file.empty()) {
      std::string error;
      Line(SaveSimMachine(*m, run.description, file, &error)
               ? "# machine saved to " + file
               : "# could not save the machine: " + error);
    }
    for (const auto& [from, to] : run.options->copyOut) {
      std::optional<std::string> bytes = m->FileBytes(from);
      std::ofstream out(to, std::ios::binary | std::ios::trunc);
      if (bytes && out.write(bytes->data(), std::streamsize(bytes->size())))
        Line("# copied " + ToUtf8(from) + " to " + to);
      else
        Line("# could not copy " + ToUtf8(from) + " to " + to);
    }
    if (run.options->keepMachine) {
      Line("# machine files kept in " + m->RootDir());
    } else {
      std::error_code ignored;
      fs::remove_all(m->RootDir(), ignored);
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // Like ExitProcess: other threads (the start-up task) end with the process, unwaited.
  std::_Exit(code);
}

class RunnerBackend : public kit::HeadlessBackend {
 public:
  void EndProcess(int exitCode) override {
    kit::HeadlessBackend::EndProcess(exitCode);
    Finish(exitCode);
  }
};

// Prints every event as one transcript line; a stall ends the run at once, before any program
// code runs on with dialogs that can no longer be answered.
class Transcript : public kit::KitObserver {
 public:
  void OnEvent(const KitEvent& event) override {
    KitEvent e = event;
    if (run.otherCopy && e.window == run.otherCopy)
      e.windowClass += u" (another copy)";
    Line(kit::DescribeEvent(e));
    if (e.kind == KitEvent::Kind::WindowDestroyed)
      SwapFilesAfter(e.windowClass);
    if (e.kind == KitEvent::Kind::Stalled && !run.finishing)
      Finish(kExitStalled);
  }

 private:
  // Runs on the program's window thread as the window goes, before the program's next step.
  static void SwapFilesAfter(const std::u16string& windowClass) {
    for (const FileSwap& swap : run.options->scenario.swaps) {
      if (swap.windowClass != windowClass)
        continue;
      bool written = run.machine->PutFile(swap.path, swap.bytes);
      Line(Stamp() + "machine: someone " + (written ? "writes " : "cannot write ") +
           ToUtf8(swap.path));
    }
  }
};

// The person in front of the machine: follows the scenario's scripts, first gives the program's
// start-up task a moment, saves a picture of each window as it appears, and notices when the
// machine restarts.
class RunnerUser : public kit::User {
 public:
  RunnerUser(const Scenario& scenario, std::string snapshotDir)
      : snapshotDir_(std::move(snapshotDir)) {
    for (const WindowScript& w : scenario.windows) {
      kit::ScriptedUser::Script& script = scripted_.For(w.windowClass);
      for (const Step& s : w.steps) Add(script, s);
    }
    holdUntil_ = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(int64_t(scenario.startupWait * 1000));
    holding_ = scenario.startupWait > 0;
  }

  void WindowShown(kit::UserActions& actions, WindowHandle window,
                   const std::u16string& windowClass) override {
    if (window != run.otherCopy && !snapshotDir_.empty() && snapped_.insert({window, 0}).second) {
      char name[64];
      std::snprintf(name, sizeof name, "%02d-%s.png", ++snapshots_, ToUtf8(windowClass).c_str());
      std::string path = (fs::path(snapshotDir_) / name).string();
      if (actions.Snapshot(window, path))
        Line(Stamp() + ToUtf8(windowClass) + ": snapshot " + path);
    }
    scripted_.WindowShown(actions, window, windowClass);
  }

  void TextChanged(kit::UserActions& actions, WindowHandle window, const std::u16string& control,
                   const std::u16string& text) override {
    scripted_.TextChanged(actions, window, control, text);
  }

  bool Idle(kit::UserActions& actions) override {
    CheckRestart();
    if (holding_) {
      if (run.program->startup.Running() && std::chrono::steady_clock::now() < holdUntil_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;  // still reading the window: nothing happens, the clock stands still
      }
      holding_ = false;
    }
    return scripted_.Idle(actions);
  }

  std::optional<uint64_t> NextWake(kit::UserActions& actions) override {
    return scripted_.NextWake(actions);
  }

 private:
  void Add(kit::ScriptedUser::Script& script, const Step& s) {
    switch (s.kind) {
      case Step::Kind::Click:
        script.Click(s.control);
        break;
      case Step::Kind::Key:
        script.PressKey(s.key);
        break;
      case Step::Kind::DoubleClickCaption:
        script.DoubleClickCaption();
        break;
      case Step::Kind::Close:
        script.Close();
        break;
      case Step::Kind::Select:
        script.Select(s.control, s.index);
        break;
      case Step::Kind::Wait:
        script.Wait(s.seconds);
        break;
      case Step::Kind::Until:
        script.Until(s.control, s.text);
        break;
      case Step::Kind::Snapshot: {
        std::string path =
            snapshotDir_.empty() ? s.file : (fs::path(snapshotDir_) / s.file).string();
        script.Do([path](kit::UserActions& a, WindowHandle w) {
          if (a.Snapshot(w, path))
            Line(Stamp() + "snapshot " + path);
        });
        break;
      }
    }
  }

  // A restart the program asked for takes the program down with the machine, once the handler
  // that asked has returned (the system closes applications after the call answers).
  void CheckRestart() {
    SimMachine* m = run.machine;
    size_t calls = m->CountCalls("InitiateSystemShutdownEx");
    if (calls == restartCalls_)
      return;
    restartCalls_ = calls;
    std::vector<SimShutdownRequest> requests = m->ShutdownRequests();
    if (requests.empty()) {
      Line(Stamp() + "machine: restart refused");
      return;
    }
    const SimShutdownRequest& r = requests.back();
    Line(Stamp() + "machine: restart requested (timeout " + std::to_string(r.timeout) +
         ", applications " + (r.forceAppsClosed ? "forced closed" : "asked to close") + ", " +
         (r.reboot ? "reboot" : "power off") + ", reason " + std::to_string(r.reason) + ")");
    Line(Stamp() + "machine: restarts, the program ends with it");
    Finish(0);
  }

  kit::ScriptedUser scripted_;
  std::string snapshotDir_;
  std::map<WindowHandle, int> snapped_;
  int snapshots_ = 0;
  bool holding_ = false;
  std::chrono::steady_clock::time_point holdUntil_;
  size_t restartCalls_ = 0;
};

// The window of a copy of the program that was already running: the main window's face, none of
// its work.
class OtherCopyWindow : public kit::WindowBase {
 public:
  std::u16string WindowClassName() const override { return kMainWindowClass; }
  std::u16string SkinFile() const override { return u"main.xml"; }
};

// A port on 127.0.0.1 that nobody listens on (the kernel's pick for a socket bound to port 0).
uint16_t ClosedLocalPort() {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0)
    return 9;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 9;
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(sock);
  return port;
}

std::optional<std::vector<uint8_t>> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void RunProgram(const RunnerOptions& options) {
  run.options = &options;

  SimDescriptionResult loaded =
      options.machineFile.empty()
          ? LoadSimMachineText(DefaultMachineJson(), "default machine", DefaultMachineBaseDir())
          : LoadSimMachineFile(options.machineFile);
  if (!loaded.machine) {
    std::fprintf(stderr, "localwinpe-sim: %s\n", loaded.error.c_str());
    std::exit(kExitUsage);
  }
  SimMachine& machine = *loaded.machine;
  run.machine = &machine;
  if (options.failCall.nth)
    machine.FailNthCall(options.failCall.call, options.failCall.nth, options.failCall.error);
  if (options.stopAfterCall)
    machine.StopAfterCall(options.stopAfterCall, [] { StopAbruptly(); });
  if (!options.saveMachineFile.empty()) {
    if (options.machineFile.empty()) {
      run.description = DefaultMachineJson();
    } else {
      std::ifstream in(options.machineFile, std::ios::binary);
      run.description.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  RegisterSimBootEditor();
  SetPlatform(&machine);
  // The simulated machine never reaches the real package server: without a route given, the
  // package host leads to a closed port on this computer.
  static lwp::RunState program;
  run.program = &program;
  program.transfer = options.transfer;
  if (program.transfer.routes.empty())
    program.transfer.routes.push_back({PackageServerHost(), 443, "127.0.0.1", ClosedLocalPort()});

  static RunnerBackend backend;
  run.backend = &backend;
  static Transcript transcript;
  static RunnerUser user(options.scenario, options.snapshotDir);
  backend.SetObserver(&transcript);
  backend.SetUser(&user);
  backend.SetStallTimeout(std::chrono::milliseconds(int64_t(options.stallSeconds * 1000)));
  backend.SetDpi(options.dpi);
  // The program finds its own name first on its command line, as on Windows.
  std::u16string commandLine = kProgramFileName;
  if (!options.arguments.empty())
    commandLine += u" " + FromUtf8(options.arguments);
  backend.SetCommandLine(commandLine);
  kit::SetBackend(&backend);

  Line("# machine: " + (options.machineFile.empty() ? std::string("default (UEFI, GPT, Windows 10)")
                                                    : options.machineFile));
  if (!options.arguments.empty())
    Line("# command line: " + ToUtf8(backend.CommandLine()));
  {
    // What the PC would start before the program does anything: the run's words are held to it.
    const nextstart::Starts before =
        nextstart::PredictStarts(machine, options.package ? &*options.package : nullptr);
    Line("# before the run, next start: " + before.next.Text());
    Line("# before the run, start after: " + before.after.Text());
    if (const std::string b = BitLockerText(machine); !b.empty())
      Line("# before the run, BitLocker: " + b);
  }
  if (options.dpi != kit::kBaseDpi)
    Line("# screen: " + std::to_string(options.dpi) + " DPI");
  if (!options.snapshotDir.empty()) {
    std::error_code ignored;
    fs::create_directories(options.snapshotDir, ignored);
    Line("# snapshots: " + options.snapshotDir);
  }

  // The program's skin resource: the built-in archive, another archive, or none at all.
  static std::vector<uint8_t> skinBytes;
  if (!options.skinFile.empty()) {
    std::optional<std::vector<uint8_t>> bytes = ReadHostFile(options.skinFile);
    if (!bytes) {
      std::fprintf(stderr, "localwinpe-sim: cannot read %s\n", options.skinFile.c_str());
      std::exit(kExitUsage);
    }
    skinBytes = std::move(*bytes);
  } else {
    skinBytes.assign(EmbeddedSkinData(), EmbeddedSkinData() + EmbeddedSkinSize());
  }

  // What else is on the machine: a copy of the program already running, or still starting.
  static OtherCopyWindow otherCopy;
  const Scenario::OtherCopy other = options.scenario.otherCopy;
  if (other == Scenario::OtherCopy::Window || other == Scenario::OtherCopy::MinimizedWindow) {
    machine.HoldNamedMutex(kSingleInstanceMutexName);
    kit::SetSkinArchive(EmbeddedSkinData(), EmbeddedSkinSize());
    if (otherCopy.Create(0, kMainWindowTitle, win::WS_OVERLAPPEDWINDOW_, win::WS_EX_WINDOWEDGE_)) {
      run.otherCopy = otherCopy.GetHandle();
      otherCopy.CenterWindow();
      backend.ShowWindow(run.otherCopy, other == Scenario::OtherCopy::MinimizedWindow
                                            ? win::SW_SHOWMINIMIZED_
                                            : win::SW_SHOWNORMAL_);
    }
    kit::SetSkinArchive(nullptr, 0);
  } else if (other == Scenario::OtherCopy::Starting) {
    machine.HoldNamedMutex(kSingleInstanceMutexName);
    Line("# another copy is starting (it holds the single-instance mutex, no window yet)");
  }

  const bool noSkin = options.noSkin;
  int code = LocalWinPeMain(
      nullptr,
      [noSkin]() -> std::optional<SkinResource> {
        if (noSkin)
          return std::nullopt;
        return SkinResource{skinBytes.data(), skinBytes.size()};
      },
      program);
  // The entry came back without the exit routine: a second copy, or no skin resource.
  KitEvent ended{KitEvent::Kind::ProcessEnded};
  ended.value = code;
  ended.timeMs = backend.Now();
  Line(kit::DescribeEvent(ended));
  Finish(code);
}

}  // namespace lwp::runner
