// localwinpe-sim: runs the program from its entry to its end on a simulated machine, with a
// scripted user, and prints a transcript of what happened (docs/runner.md).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/sim/runner.h"
#include "kit/dpi.h"
#include "text/wide.h"

namespace {

using lwp::runner::kExitUsage;

// Ends the process with status 64, so callers use it as a plain statement and need no return after
// it. The problem, when given, goes first and the full usage text follows, both on stderr; --help
// takes the same way out, with no problem line.
[[noreturn]] void Usage(const std::string& problem = "") {
  if (!problem.empty())
    std::fprintf(stderr, "localwinpe-sim: %s\n", problem.c_str());
  std::fputs(
      "usage: localwinpe-sim [--machine FILE.json] [--user FILE] [--snapshots DIR] [--dpi N]\n"
      "                      [--args 'PROGRAM ARGUMENTS']\n"
      "                      [--ca-file PEM] [--route HOST:PORT=ADDRESS:PORT]...\n"
      "                      [--copy-out 'WINDOWS-PATH=FILE']... [--keep-machine]\n"
      "                      [--no-skin | --skin FILE.zip] [--stall-seconds N]\n"
      "                      [--fail-call CALL:N=ERROR] [--calls FILE]\n"
      "                      [--stop-after-call N] [--save-machine FILE.json]\n"
      "                      [--package DIR]\n"
      "Runs the program on the machine (the built-in default: UEFI, GPT, Windows 10) with the\n"
      "scripted user of FILE (none: nobody touches anything) and prints the transcript,\n"
      "with what the program prints on its console.\n"
      "At its end it prints what the machine starts next and after that ('# next start:'),\n"
      "holding a WinPE start to the WINPE.WIM and BOOT.SDI of DIR when given.\n"
      "Exit status: the program's exit code; 70 when the run stalled; 71 when it was stopped;\n"
      "64 for bad arguments.\n",
      stderr);
  std::exit(kExitUsage);
}

// Reads the whole file in binary mode, so the bytes arrive unchanged. A file that cannot be opened
// ends the process through Usage, so callers get no failure to handle.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    Usage("cannot read " + path);
  std::stringstream text;
  // An empty file sets the fail bit on text because nothing was inserted; str() still answers "",
  // so an empty file reads as an empty string.
  text << in.rdbuf();
  return text.str();
}

// "host:443=127.0.0.1:8443"
bool ParseRoute(const std::string& text, lwp::HostRoute* route) {
  size_t equals = text.find('=');
  if (equals == std::string::npos)
    return false;
  // Cuts at the last colon, so a host that has colons itself keeps them: "::1:8443" gives host
  // "::1" and port 8443.
  auto split = [](const std::string& part, std::string* host, uint16_t* port) {
    size_t colon = part.rfind(':');
    if (colon == std::string::npos || colon == 0)
      return false;
    char* end = nullptr;
    unsigned long value = std::strtoul(part.c_str() + colon + 1, &end, 10);
    // The port must be the whole rest of the text and lie in 1 to 65535. A missing port parses as
    // 0 and is refused by the same test.
    if (!end || *end || value == 0 || value > 65535)
      return false;
    *host = part.substr(0, colon);
    *port = uint16_t(value);
    return true;
  };
  // The first half is stored before the second is parsed, so a false answer can leave route partly
  // filled; main drops it then.
  return split(text.substr(0, equals), &route->host, &route->port) &&
         split(text.substr(equals + 1), &route->address, &route->toPort);
}

// "RegSetValueEx:3=5": the third RegSetValueEx answers error 5; "*:120=5" the 120th call.
bool ParseCallFailure(const std::string& text, lwp::runner::RunnerOptions::CallFailure* failure) {
  // For "RegSetValueEx:3=5" the colon is at 13 and the equals sign at 15, so the count is the text
  // between them and the error the text after.
  size_t colon = text.rfind(':');
  size_t equals = text.rfind('=');
  if (colon == std::string::npos || colon == 0 || equals == std::string::npos || equals < colon)
    return false;
  char* end = nullptr;
  unsigned long long nth = std::strtoull(text.c_str() + colon + 1, &end, 10);
  // Parsing has to stop exactly at the equals sign, which refuses "X:3a=5". An empty count stops
  // there too but gives 0, and calls are counted from 1.
  if (end != text.c_str() + equals || nth == 0)
    return false;
  unsigned long error = std::strtoul(text.c_str() + equals + 1, &end, 10);
  if (*end || equals + 1 == text.size() || error == 0)
    return false;
  std::string call = text.substr(0, colon);
  // RunnerOptions spells "any call" as an empty name. The result is written only from here on,
  // once each check has passed, so a refused text leaves failure as it was.
  failure->call = call == "*" ? "" : call;
  failure->nth = nth;
  failure->error = lwp::WinError(error);
  return true;
}

}  // namespace

// Later options overwrite earlier ones of the same name, except --route and --copy-out, which add
// to a list.
int main(int argc, char** argv) {
  lwp::runner::RunnerOptions options;
  std::string userFile;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Advances the loop's own index, so the loop goes on after the value. The next argument is
    // taken whatever it looks like: in "--user --dpi" the file name is "--dpi".
    auto value = [&]() -> std::string {
      if (i + 1 >= argc)
        Usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--machine") {
      options.machineFile = value();
    } else if (arg == "--args") {
      options.arguments = value();
    } else if (arg == "--user") {
      userFile = value();
    } else if (arg == "--snapshots") {
      options.snapshotDir = value();
    } else if (arg == "--dpi") {
      const std::string n = value();
      char* end = nullptr;
      const long dpi = std::strtol(n.c_str(), &end, 10);
      // The range is tested on the long, before the narrowing to int below.
      if (n.empty() || *end || dpi < lwp::kit::kMinDpi || dpi > lwp::kit::kMaxDpi)
        Usage("--dpi takes the screen's DPI from 96 (100 %) to 480 (500 %)");
      options.dpi = int(dpi);
    } else if (arg == "--ca-file") {
      options.transfer.caFile = value();
    } else if (arg == "--route") {
      lwp::HostRoute route;
      if (!ParseRoute(value(), &route))
        Usage("a route reads HOST:PORT=ADDRESS:PORT");
      options.transfer.routes.push_back(route);
    } else if (arg == "--copy-out") {
      std::string pair = value();
      // The last equals sign divides the pair, so the Windows path may contain one and the host
      // file name may not: "C:\a=b.txt=out.txt" copies C:\a=b.txt to out.txt.
      size_t equals = pair.rfind('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == pair.size())
        Usage("--copy-out reads WINDOWS-PATH=FILE");
      options.copyOut.emplace_back(lwp::FromUtf8(pair.substr(0, equals)), pair.substr(equals + 1));
    } else if (arg == "--keep-machine") {
      options.keepMachine = true;
    } else if (arg == "--no-skin") {
      // This wins over --skin: RunProgram still reads the other archive, but the program is told
      // it has no skin resource.
      options.noSkin = true;
    } else if (arg == "--skin") {
      options.skinFile = value();
    } else if (arg == "--fail-call") {
      if (!ParseCallFailure(value(), &options.failCall))
        Usage("--fail-call reads CALL:N=ERROR (CALL * for any call, N from 1)");
    } else if (arg == "--calls") {
      options.callsFile = value();
    } else if (arg == "--stop-after-call") {
      const std::string n = value();
      char* end = nullptr;
      options.stopAfterCall = std::strtoull(n.c_str(), &end, 10);
      // 0 is refused because RunnerOptions uses it for "never stop".
      if (n.empty() || *end || options.stopAfterCall == 0)
        Usage("--stop-after-call takes a call number from 1");
    } else if (arg == "--save-machine") {
      options.saveMachineFile = value();
    } else if (arg == "--package") {
      const std::string dir = value();
      lwp::nextstart::KnownPackage package;
      package.image = ReadText(dir + "/WINPE.WIM");
      package.sdi = ReadText(dir + "/BOOT.SDI");
      options.package = std::move(package);
    } else if (arg == "--stall-seconds") {
      // atof answers 0 for text that does not start with a number, so the test below refuses that
      // together with zero and negative values.
      options.stallSeconds = std::atof(value().c_str());
      if (options.stallSeconds <= 0)
        Usage("--stall-seconds takes a positive number");
    } else if (arg == "-h" || arg == "--help") {
      Usage();
    } else {
      Usage("unknown argument " + arg);
    }
  }
  // Without --user the scenario keeps its defaults, with no window scripts.
  if (!userFile.empty()) {
    std::string error;
    std::optional<lwp::runner::Scenario> scenario =
        lwp::runner::ParseScenario(ReadText(userFile), &error);
    if (!scenario)
      Usage(userFile + ": " + error);
    options.scenario = std::move(*scenario);
  }
  // The runner keeps a pointer to options for its work at the end of the run. This frame outlives
  // that use, because RunProgram ends the process and does not return.
  lwp::runner::RunProgram(options);
}
