// Download benchmark: the program's HTTPS download (DownloadToFileWithProgress, through the
// simulated machine's files, posting every progress message to a sink: the product's own path)
// against the curl command-line tool and aria2c, from the local test package server.
//
//   download_bench <folder for the test files> [runs]
//       unthrottled, 512 MiB on loopback, best of `runs`: curl, the program over one connection
//       and over four. Target: the program at least 0.95x curl's speed.
//   download_bench --throttled <folder for the test files>
//       nginx limiting each connection to 16 MB/s, 256 MiB, one run each side by side: curl
//       (one connection), the program over one and over four connections, aria2c over four.
//       Targets: the program over four at least 3x curl and at least 0.95x aria2c.
//   download_bench --fetch URL --ca FILE --out FILE [--connections N] [--route H:P:ADDR:P]
//       fetches one URL exactly as the product does into FILE and prints the time.
//
// Every download is checked against the source file's CRC-32. The test files are made once and
// reused.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "download/transfer.h"
#include "package/crc32.h"
#include "package/file_integrity.h"
#include "platform/sim/sim_machine.h"
#include "system/package_folder.h"
#include "tests/support/package_server.h"

namespace fs = std::filesystem;
using lwp::DownloadSink;

namespace {

class CountingSink : public DownloadSink {
 public:
  void File(const std::u16string&) override {}
  void Progress(uint64_t, uint64_t) override { posted.fetch_add(1, std::memory_order_relaxed); }
  void Status(const std::u16string&) override {}
  void End(const lwp::StepResult&) override {}
  std::atomic<uint64_t> posted{0};
};

std::optional<uint32_t> CrcOfFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::vector<uint8_t> block(8 << 20);
  uint32_t crc = 0;
  while (in) {
    in.read(reinterpret_cast<char*>(block.data()), std::streamsize(block.size()));
    crc = lwp::Crc32Update(crc, block.data(), size_t(in.gcount()));
  }
  return crc;
}

// The test file: pseudo-random bytes (so nothing on the way can shortcut them), and its CRC.
bool EnsureFile(const fs::path& path, uint64_t bytes, uint32_t* crc) {
  std::error_code ignored;
  if (!fs::exists(path) || fs::file_size(path, ignored) != bytes) {
    std::printf("making %s (%llu MiB, once)\n", path.c_str(), (unsigned long long)(bytes >> 20));
    std::vector<uint8_t> block(8 << 20);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (uint64_t done = 0; done < bytes; done += block.size()) {
      for (size_t i = 0; i < block.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        for (int b = 0; b < 8; ++b) block[i + b] = uint8_t(state >> (8 * b));
      }
      out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    }
    if (!out)
      return false;
  }
  std::optional<uint32_t> sum = CrcOfFile(path);
  *crc = sum.value_or(0);
  return sum.has_value();
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// A simulated machine with the package folder on C:, as the program makes it.
struct Machine {
  lwp::SimMachine machine;
  lwp::ScopedPlatform scoped{machine};
  Machine() {
    lwp::SimVolume c;
    c.letter = u'C';
    c.freeBytes = uint64_t{64} << 30;
    machine.AddVolume(c);
    machine.MakeFolders(u"C:\\WINPE");
    // Only administrators may change it.
    machine.PutSecurity(u"C:\\WINPE", lwp::PackageFolderSecurity());
  }
  fs::path Folder() const { return *machine.HostPath(u"C:\\WINPE"); }
};

lwp::TransferSettings WithConnections(lwp::TransferSettings settings, int connections) {
  settings.connections = connections;
  return settings;
}

// The program's download of `url` into C:\WINPE\big.bin with `settings`; the seconds, or -1 when
// it failed or the file is not the source's.
double TimeProgram(Machine& m, const std::string& url, const lwp::TransferSettings& settings,
                   uint32_t crc) {
  const std::u16string target = u"C:\\WINPE\\big.bin";
  static_cast<void>(m.machine.files().DeleteFile(target));
  CountingSink sink;
  auto start = std::chrono::steady_clock::now();
  const bool ok =
      static_cast<bool>(lwp::DownloadToFileWithProgress(url.c_str(), target, settings, &sink));
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  std::optional<std::string> host = m.machine.HostPath(target);
  const bool good = ok && host && CrcOfFile(*host) == crc;
  static_cast<void>(m.machine.files().DeleteFile(target));
  m.machine.ClearCalls();
  return good ? seconds : -1.0;
}

// A command-line tool's download into `out`; the seconds, or -1 when it failed or the file is not
// the source's.
double TimeTool(const std::string& command, const fs::path& out, uint32_t crc) {
  std::error_code ignored;
  fs::remove(out, ignored);
  auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  const bool good = status == 0 && CrcOfFile(out) == crc;
  fs::remove(out, ignored);
  return good ? seconds : -1.0;
}

std::string CurlCommand(const lwp::PackageServer& server, const std::string& url,
                        const fs::path& out) {
  return "curl -s -o '" + out.string() + "' --cacert '" + server.CaFile() + "' --connect-to " +
         server.Host() + ":443:127.0.0.1:" + std::to_string(server.HttpsPort()) + " '" + url + "'";
}

// aria2c cannot route a host name, so it asks the server by address (its certificate names
// 127.0.0.1 too); verification stays on.
std::string Aria2Command(const lwp::PackageServer& server, const std::string& path,
                         const fs::path& out, int connections) {
  const std::string n = std::to_string(connections);
  return "aria2c -q --console-log-level=error --summary-interval=0 --file-allocation=none "
         "--allow-overwrite=true --auto-file-renaming=false --check-certificate=true "
         "--ca-certificate='" +
         server.CaFile() + "' -x " + n + " -s " + n + " -k 1M -d '" + out.parent_path().string() +
         "' -o '" + out.filename().string() +
         "' 'https://127.0.0.1:" + std::to_string(server.HttpsPort()) + path + "'";
}

struct Bench {
  std::unique_ptr<lwp::PackageServer> server;
  uint32_t crc = 0;
};

bool StartServer(Bench& bench, const fs::path& folder, const std::string& name, uint64_t bytes) {
  fs::create_directories(folder);
  const fs::path source = folder / name;
  if (!EnsureFile(source, bytes, &bench.crc)) {
    std::fprintf(stderr, "cannot make %s\n", source.c_str());
    return false;
  }
  std::string error;
  bench.server = lwp::PackageServer::Start(&error);
  if (!bench.server) {
    std::fprintf(stderr, "package server: %s\n", error.c_str());
    return false;
  }
  fs::create_directories(fs::path(bench.server->DocumentRoot()) / "files");
  fs::create_symlink(fs::absolute(source),
                     fs::path(bench.server->DocumentRoot()) / "files/big.bin");
  return true;
}

void PrintRow(const char* what, double seconds, uint64_t bytes) {
  std::printf("  %-34s %7.3f s  (%6.1f MiB/s)\n", what, seconds,
              double(bytes) / (1 << 20) / seconds);
}

int Unthrottled(const fs::path& folder, int runs) {
  constexpr uint64_t kBytes = uint64_t{512} << 20;
  Bench bench;
  if (!StartServer(bench, folder, "download-bench-512m.bin", kBytes))
    return 1;
  const lwp::TransferSettings settings = bench.server->Settings();
  const std::string url = bench.server->Url("/files/big.bin");
  Machine m;
  const fs::path curlOut = m.Folder() / "curl.bin";
  const std::string curl = CurlCommand(*bench.server, url, curlOut);
  TimeTool(curl, curlOut, bench.crc);  // warms the page cache with the source file
  double bestCurl = 1e9, bestOne = 1e9, bestFour = 1e9;
  for (int run = 0; run < runs; ++run) {
    const double c = TimeTool(curl, curlOut, bench.crc);
    const double one = TimeProgram(m, url, WithConnections(settings, 1), bench.crc);
    const double four = TimeProgram(m, url, WithConnections(settings, 4), bench.crc);
    if (c < 0 || one < 0 || four < 0) {
      std::fprintf(stderr, "a download failed (curl %.3f, one %.3f, four %.3f)\n", c, one, four);
      return 1;
    }
    std::printf("run %d: curl %.3f s, program (1) %.3f s, program (4) %.3f s\n", run + 1, c, one,
                four);
    bestCurl = std::min(bestCurl, c);
    bestOne = std::min(bestOne, one);
    bestFour = std::min(bestFour, four);
  }
  std::printf("\n512 MiB over HTTPS from nginx on 127.0.0.1, unthrottled, best of %d:\n", runs);
  PrintRow("curl command line", bestCurl, kBytes);
  PrintRow("program, 1 connection", bestOne, kBytes);
  PrintRow("program, 4 connections", bestFour, kBytes);
  std::printf("  speed program (1) / curl       %.3f  (target: at least 0.95)\n",
              bestCurl / bestOne);
  std::printf("  speed program (4) / curl       %.3f  (target: at least 0.95)\n",
              bestCurl / bestFour);
  return 0;
}

int Throttled(const fs::path& folder) {
  constexpr uint64_t kBytes = uint64_t{256} << 20;
  Bench bench;
  if (!StartServer(bench, folder, "download-bench-256m.bin", kBytes))
    return 1;
  const lwp::TransferSettings settings = bench.server->Settings();
  const std::string path = "/throttled/files/big.bin";
  const std::string url = bench.server->Url(path);
  Machine m;
  const fs::path toolOut = m.Folder() / "tool.bin";
  CrcOfFile(folder / "download-bench-256m.bin");  // warms the page cache
  const double curl = TimeTool(CurlCommand(*bench.server, url, toolOut), toolOut, bench.crc);
  const double aria = TimeTool(Aria2Command(*bench.server, path, toolOut, 4), toolOut, bench.crc);
  const double one = TimeProgram(m, url, WithConnections(settings, 1), bench.crc);
  const double four = TimeProgram(m, url, WithConnections(settings, 4), bench.crc);
  std::printf(
      "\n256 MiB over HTTPS from nginx on 127.0.0.1, each connection limited to 16 MB/s:\n");
  auto row = [&](const char* what, double seconds) {
    if (seconds < 0)
      std::printf("  %-34s failed\n", what);
    else
      PrintRow(what, seconds, kBytes);
  };
  row("curl command line (1 connection)", curl);
  row("aria2c (4 connections)", aria);
  row("program, 1 connection", one);
  row("program, 4 connections", four);
  if (curl > 0 && four > 0)
    std::printf("  speed program (4) / curl       %.3f  (target: at least 3)\n", curl / four);
  if (aria > 0 && four > 0)
    std::printf("  speed program (4) / aria2c (4) %.3f  (target: at least 0.95)\n", aria / four);
  if (curl > 0 && one > 0)
    std::printf("  speed program (1) / curl       %.3f\n", curl / one);
  return curl > 0 && aria > 0 && one > 0 && four > 0 ? 0 : 1;
}

// "host:port:address:port", as curl's --connect-to.
std::optional<lwp::HostRoute> ParseRoute(const std::string& text) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t colon; (colon = text.find(':', at)) != std::string::npos; at = colon + 1)
    parts.push_back(text.substr(at, colon - at));
  parts.push_back(text.substr(at));
  if (parts.size() != 4)
    return std::nullopt;
  return lwp::HostRoute{parts[0], uint16_t(std::atoi(parts[1].c_str())), parts[2],
                        uint16_t(std::atoi(parts[3].c_str()))};
}

int Fetch(int argc, char** argv) {
  std::string url, ca, out;
  lwp::TransferSettings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--fetch") {
      url = value;
    } else if (name == "--ca") {
      ca = value;
    } else if (name == "--out") {
      out = value;
    } else if (name == "--connections") {
      settings.connections = std::atoi(value.c_str());
    } else if (name == "--route") {
      std::optional<lwp::HostRoute> route = ParseRoute(value);
      if (!route) {
        std::fprintf(stderr, "--route wants host:port:address:port\n");
        return 2;
      }
      settings.routes.push_back(*route);
    } else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      return 2;
    }
  }
  if (url.empty() || out.empty()) {
    std::fprintf(stderr, "--fetch URL --out FILE are needed\n");
    return 2;
  }
  settings.caFile = ca;
  Machine m;
  const std::u16string target = u"C:\\WINPE\\fetched.bin";
  auto start = std::chrono::steady_clock::now();
  CountingSink sink;  // the product's download window is replaced, its worker's call is not
  const lwp::StepResult result =
      lwp::DownloadToFileWithProgress(url.c_str(), target, settings, &sink);
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (!result) {
    std::fprintf(stderr, "download failed: step %d, code %u\n", int(result.step()),
                 unsigned(result.code()));
    return 1;
  }
  std::error_code error;
  fs::rename(*m.machine.HostPath(target), out, error);
  if (error) {
    fs::copy_file(*m.machine.HostPath(target), out, fs::copy_options::overwrite_existing, error);
    if (error) {
      std::fprintf(stderr, "cannot write %s: %s\n", out.c_str(), error.message().c_str());
      return 1;
    }
  }
  std::printf("%.3f s, %llu bytes\n", seconds, (unsigned long long)fs::file_size(out));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: download_bench <folder> [runs]\n"
                 "       download_bench --throttled <folder>\n"
                 "       download_bench --fetch URL --ca FILE --out FILE [--connections N] "
                 "[--route HOST:PORT:ADDRESS:PORT]\n");
    return 2;
  }
  lwp::InitTransferLibrary();
  int status = 0;
  if (std::strcmp(argv[1], "--fetch") == 0) {
    status = Fetch(argc, argv);
  } else if (std::strcmp(argv[1], "--throttled") == 0) {
    status = argc > 2 ? Throttled(argv[2]) : 2;
  } else {
    status = Unthrottled(argv[1], argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
  }
  lwp::CleanupTransferLibrary();
  return status;
}
