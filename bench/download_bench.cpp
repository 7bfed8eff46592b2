// Download benchmark: one 512 MiB package file fetched from the local test package server by
// DownloadToFileWithProgress (through the simulated machine's files, telling a sink every
// progress) and by the curl command-line tool, best of a few runs each, then the time
// of the CRC-32 check that follows every download, relative to the download.
//
//   download_bench <folder for the 512 MiB file> [runs]
//
// The file is made once and reused. Target: the program's download within 5% of curl's.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "download/transfer.h"
#include "package/crc32.h"
#include "package/file_integrity.h"
#include "platform/sim/sim_machine.h"
#include "system/package_folder.h"
#include "tests/server/package_server.h"

namespace fs = std::filesystem;
using lwp::DownloadSink;

namespace {

constexpr uint64_t kFileBytes = uint64_t{512} << 20;

class CountingSink : public DownloadSink {
 public:
  void File(const std::u16string&) override {}
  void Progress(uint64_t, uint64_t) override { posted.fetch_add(1, std::memory_order_relaxed); }
  void Status(const std::u16string&) override {}
  void End(const lwp::StepResult&) override {}
  std::atomic<uint64_t> posted{0};
};

// The test file: pseudo-random bytes (so nothing on the way can shortcut them), and its CRC.
bool EnsureFile(const fs::path& path, uint32_t* crc) {
  std::vector<uint8_t> block(8 << 20);
  std::error_code ignored;
  bool fresh = !fs::exists(path) || fs::file_size(path, ignored) != kFileBytes;
  if (fresh) {
    std::printf("making %s (512 MiB, once)\n", path.c_str());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (uint64_t done = 0; done < kFileBytes; done += block.size()) {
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
  std::ifstream in(path, std::ios::binary);
  *crc = 0;
  while (in) {
    in.read(reinterpret_cast<char*>(block.data()), std::streamsize(block.size()));
    *crc = lwp::Crc32Update(*crc, block.data(), size_t(in.gcount()));
  }
  return true;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// User and system time of this process, or of its finished children: on a busy machine the
// processor time of each download is steadier than its wall time.
double ProcessorSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: download_bench <folder for the 512 MiB file> [runs]\n");
    return 2;
  }
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  fs::create_directories(argv[1]);
  fs::path source = fs::path(argv[1]) / "download-bench-512m.bin";
  uint32_t crc = 0;
  if (!EnsureFile(source, &crc)) {
    std::fprintf(stderr, "cannot make %s\n", source.c_str());
    return 1;
  }

  lwp::InitTransferLibrary();
  std::string error;
  std::unique_ptr<lwp::PackageServer> server = lwp::PackageServer::Start(&error);
  if (!server) {
    std::fprintf(stderr, "package server: %s\n", error.c_str());
    return 1;
  }
  fs::create_directories(fs::path(server->DocumentRoot()) / "files");
  fs::create_symlink(fs::absolute(source), fs::path(server->DocumentRoot()) / "files/big.bin");
  lwp::SetTransferSettings(server->Settings());
  const std::string url = server->Url("/files/big.bin");

  lwp::SimMachine machine;
  lwp::ScopedPlatform scoped(machine);
  lwp::SimVolume c;
  c.letter = u'C';
  c.freeBytes = uint64_t{64} << 30;
  machine.AddVolume(c);
  machine.MakeFolders(u"C:\\WINPE");
  // The package folder as the program makes it: only administrators may change it.
  machine.PutSecurity(u"C:\\WINPE", lwp::PackageFolderSecurity());
  const std::u16string target = u"C:\\WINPE\\big.bin";
  // curl writes next to the program's file, on the same file system.
  const fs::path curlOut = fs::path(*machine.HostPath(u"C:\\WINPE")) / "curl.bin";
  const std::string curlCommand =
      "curl -s -o '" + curlOut.string() + "' --cacert '" + server->CaFile() + "' --connect-to " +
      server->Host() + ":443:127.0.0.1:" + std::to_string(server->HttpsPort()) + " '" + url + "'";

  auto timeCurl = [&](double* cpu) {
    fs::remove(curlOut);
    double cpuStart = ProcessorSeconds(RUSAGE_CHILDREN);
    auto start = std::chrono::steady_clock::now();
    int status = std::system(curlCommand.c_str());
    double seconds = Seconds(std::chrono::steady_clock::now() - start);
    *cpu = ProcessorSeconds(RUSAGE_CHILDREN) - cpuStart;
    std::error_code ignored;
    if (status != 0 || fs::file_size(curlOut, ignored) != kFileBytes)
      return -1.0;
    return seconds;
  };
  auto timeProgram = [&](double* cpu, uint64_t* posted, double* verify) {
    machine.DeleteFile(target);
    CountingSink sink;
    double cpuStart = ProcessorSeconds(RUSAGE_SELF);
    auto start = std::chrono::steady_clock::now();
    const bool ok = static_cast<bool>(lwp::DownloadToFileWithProgress(url.c_str(), target, &sink));
    double seconds = Seconds(std::chrono::steady_clock::now() - start);
    *cpu = ProcessorSeconds(RUSAGE_SELF) - cpuStart;
    *posted = sink.posted;
    start = std::chrono::steady_clock::now();
    bool good = lwp::VerifyOrDelete(target, crc);
    *verify = Seconds(std::chrono::steady_clock::now() - start);
    machine.ClearCalls();
    return ok && good ? seconds : -1.0;
  };

  double ignored = 0;
  timeCurl(&ignored);  // warms the page cache with the source file
  double bestCurl = 1e9, bestProgram = 1e9, bestVerify = 1e9, bestCurlCpu = 1e9,
         bestProgramCpu = 1e9;
  uint64_t posted = 0;
  for (int run = 0; run < runs; ++run) {
    double curlCpu = 0, programCpu = 0, verify = 0;
    double curl = timeCurl(&curlCpu);
    double program = timeProgram(&programCpu, &posted, &verify);
    if (curl < 0 || program < 0) {
      std::fprintf(stderr, "a download failed (curl %.3f, program %.3f)\n", curl, program);
      return 1;
    }
    std::printf(
        "run %d: curl %.3f s (cpu %.3f), DownloadToFileWithProgress %.3f s (cpu %.3f, "
        "%llu progress posts), verify %.3f s\n",
        run + 1, curl, curlCpu, program, programCpu, static_cast<unsigned long long>(posted),
        verify);
    bestCurl = std::min(bestCurl, curl);
    bestProgram = std::min(bestProgram, program);
    bestVerify = std::min(bestVerify, verify);
    bestCurlCpu = std::min(bestCurlCpu, curlCpu);
    bestProgramCpu = std::min(bestProgramCpu, programCpu);
  }
  fs::remove(curlOut);
  machine.DeleteFile(target);

  const double mib = double(kFileBytes) / (1 << 20);
  std::printf("\n512 MiB over HTTPS from nginx on 127.0.0.1, best of %d:\n", runs);
  std::printf("  curl command line           %.3f s  (%.0f MiB/s)\n", bestCurl, mib / bestCurl);
  std::printf("  DownloadToFileWithProgress  %.3f s  (%.0f MiB/s)\n", bestProgram,
              mib / bestProgram);
  std::printf("  ratio program/curl          %.3f  (target: at most 1.05)\n",
              bestProgram / bestCurl);
  std::printf("  processor time              curl %.3f s, program %.3f s, ratio %.3f\n",
              bestCurlCpu, bestProgramCpu, bestProgramCpu / bestCurlCpu);
  std::printf("  verify after download       %.3f s  = %.2f of the download time\n", bestVerify,
              bestVerify / bestProgram);
  lwp::CleanupTransferLibrary();
  return 0;
}
