// How fast a package file is checked, against how fast it can merely be read.
//
// Makes (once) a 1 GiB file of random bytes, reads it once so the page cache holds it, then takes
// the best of several runs of:
//   - a plain read of the file in the check's block size (kCrcBlockBytes) into one buffer;
//   - FileCrc32 on it through the simulated machine, whose C: drive holds the file, with as many
//     readers as it takes by default (CrcReaders);
//   - the same block reads with zlib's crc32 over each block;
//   - the same block reads with the slice-by-16 table form alone;
//   - the same block reads with FileCrc32's CRC form, one after the other on one thread;
//   - the same block reads with SHA-256 (OpenSSL EVP, SHA extensions where the processor has
//     them);
//   - the verification at use of a signed package file, as CheckAndHoldPackageFiles does it: a
//     package file handle read once, each block's CRC-32 and SHA-256 taken together
//     (HandleDigest);
// and, for reference, each CRC form over one such block already in memory.
//
// Usage: crc32_bench [folder for the 1 GiB file] [runs]
//   The folder defaults to $LWP_CACHE, else /tmp; runs defaults to 5.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "package/crc32.h"
#include "package/file_integrity.h"
#include "package/sha256.h"
#include "platform/files.h"
#include "platform/sim/sim_machine.h"
#include "system/package_folder.h"

namespace lwp {
namespace {

constexpr uint64_t kFileBytes = uint64_t{1} << 30;
constexpr size_t kBlock = kCrcBlockBytes;

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Best(int runs, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) best = std::min(best, Seconds(work));
  return best;
}

bool HasSize(const std::string& path, uint64_t size) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<uint64_t>(st.st_size) == size;
}

bool MakeFile(const std::string& path) {
  std::string partial = path + ".partial";
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return false;
  std::mt19937_64 gen(0x6C77706Eu);
  std::vector<uint64_t> block(kBlock / sizeof(uint64_t));
  for (uint64_t done = 0; done < kFileBytes;) {
    for (auto& word : block) word = gen();
    size_t piece = static_cast<size_t>(std::min<uint64_t>(kBlock, kFileBytes - done));
    if (::write(fd, block.data(), piece) != static_cast<ssize_t>(piece)) {
      ::close(fd);
      return false;
    }
    done += piece;
  }
  bool ok = ::close(fd) == 0;
  return ok && ::rename(partial.c_str(), path.c_str()) == 0;
}

// Reads the whole file in blocks, handing each block to `use`. Answers false on a read error.
bool ReadBlocks(const std::string& path, uint8_t* buffer,
                const std::function<void(const uint8_t*, size_t)>& use) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0)
    return false;
  bool ok = true;
  for (;;) {
    ssize_t got = ::read(fd, buffer, kBlock);
    if (got < 0)
      ok = false;
    if (got <= 0)
      break;
    use(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return ok;
}

int Run(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : "";
  if (folder.empty()) {
    const char* cache = std::getenv("LWP_CACHE");
    folder = cache && *cache ? cache : "/tmp";
  }
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::string path = folder + "/crc32-bench-1GiB.bin";

  if (!HasSize(path, kFileBytes)) {
    std::printf("making %s ...\n", path.c_str());
    std::fflush(stdout);
    if (!MakeFile(path)) {
      std::fprintf(stderr, "crc32_bench: cannot write %s\n", path.c_str());
      return 1;
    }
  }

  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBlock]());
  volatile uint32_t sink = 0;  // keeps the CRC work from being optimised away

  // Warm the page cache, and take the reference CRC of the whole file.
  uint32_t reference = 0;
  if (!ReadBlocks(path, buffer.get(), [&](const uint8_t* data, size_t size) {
        reference = Crc32Slice16(reference, data, size);
      })) {
    std::fprintf(stderr, "crc32_bench: cannot read %s\n", path.c_str());
    return 1;
  }

  // The machine's C: drive holds the file as a link, so the check reads the very same pages.
  SimMachine machine;
  SimVolume c;
  c.letter = u'C';
  machine.AddVolume(c);
  const std::u16string windowsPath = u"C:\\WINPE\\WINPE.WIM";
  if (!machine.MakeFolders(u"C:\\WINPE") ||
      !machine.PutSecurity(u"C:\\WINPE", PackageFolderSecurity()) ||
      !machine.LinkHostFile(windowsPath, path)) {
    std::fprintf(stderr, "crc32_bench: cannot place the file in the simulated machine\n");
    return 1;
  }
  ScopedPlatform scoped(machine);
  if (FileCrc32(windowsPath) != reference) {
    std::fprintf(stderr, "crc32_bench: FileCrc32 disagrees with the reference CRC\n");
    return 1;
  }

  // The file measurements take turns, so that each sees the same share of a busy machine.
  std::vector<std::function<void()>> measured = {
      [&] { ReadBlocks(path, buffer.get(), [](const uint8_t*, size_t) {}); },
      [&] {
        machine.ClearCalls();
        sink = FileCrc32(windowsPath).value_or(0);
      },
      [&] {
        ReadBlocks(path, buffer.get(), [&](const uint8_t* data, size_t size) {
          sink = static_cast<uint32_t>(::crc32(sink, data, static_cast<uInt>(size)));
        });
      },
      [&] {
        ReadBlocks(path, buffer.get(), [&](const uint8_t* data, size_t size) {
          sink = Crc32Slice16(sink, data, size);
        });
      },
      [&] {
        ReadBlocks(path, buffer.get(),
                   [&](const uint8_t* data, size_t size) { sink = Crc32Update(sink, data, size); });
      },
      [&] {
        Sha256 sha;
        ReadBlocks(path, buffer.get(),
                   [&](const uint8_t* data, size_t size) { sha.Add(data, size); });
        sink = sha.Finish().value_or(Sha256Digest{})[0];
      },
      [&] {
        machine.ClearCalls();
        Result<std::unique_ptr<Handle>> file = OpenPackageFile(
            windowsPath, win::GENERIC_READ_, win::FILE_SHARE_READ_, win::OPEN_EXISTING_);
        uint32_t crc = 0;
        std::optional<FileDigest> digest = file ? HandleDigest(**file, &crc) : std::nullopt;
        sink = digest && crc == reference ? digest->sha256[0] : 0;
      },
  };
  std::vector<double> best(measured.size(), 1e30);
  for (int run = 0; run < runs; ++run)
    for (size_t m = 0; m < measured.size(); ++m) best[m] = std::min(best[m], Seconds(measured[m]));
  const double plain = best[0], file = best[1], zlib = best[2], slice = best[3], serial = best[4],
               sha = best[5], atUse = best[6];

  const double gib = static_cast<double>(kFileBytes) / (1 << 30);
  std::printf("file %s, 1 GiB, best of %d runs, blocks of %zu bytes\n", path.c_str(), runs, kBlock);
  std::printf("  %-40s %8.3f s  %6.2f GiB/s\n", "plain read", plain, gib / plain);
  std::printf("  %-40s %8.3f s  %6.2f GiB/s  %5.2fx plain read\n",
              ("FileCrc32 (" + std::string(Crc32UpdateForm()) + ", " +
               std::to_string(CrcReaders()) + " readers, sim)")
                  .c_str(),
              file, gib / file, file / plain);
  std::printf("  %-40s %8.3f s  %6.2f GiB/s  %5.2fx plain read\n", "read + zlib crc32", zlib,
              gib / zlib, zlib / plain);
  std::printf("  %-40s %8.3f s  %6.2f GiB/s  %5.2fx plain read\n", "read + slice-by-16", slice,
              gib / slice, slice / plain);
  std::printf("  %-40s %8.3f s  %6.2f GiB/s  %5.2fx plain read\n",
              ("read, then " + std::string(Crc32UpdateForm()) + " (one thread)").c_str(), serial,
              gib / serial, serial / plain);
  std::printf("  %-40s %8.3f s  %6.2f GiB/s  %5.2fx plain read\n", "read + SHA-256 (EVP)", sha,
              gib / sha, sha / plain);
  std::printf("  %-40s %8.3f s  %6.2f GiB/s  %5.2fx plain read (target 1.50x)\n",
              "at use, signed (CRC-32 + SHA-256, sim)", atUse, gib / atUse, atUse / plain);

  // The CRC forms alone, over one block that stays in the caches as far as they reach.
  std::mt19937 gen(1);
  for (size_t i = 0; i < kBlock; ++i) buffer[i] = static_cast<uint8_t>(gen());
  struct Form {
    const char* name;
    std::function<uint32_t(const uint8_t*, size_t)> crc;
  };
  std::vector<Form> forms = {
      {"bytewise", [](const uint8_t* d, size_t n) { return Crc32Bytewise(0, d, n); }},
      {"slice-by-16", [](const uint8_t* d, size_t n) { return Crc32Slice16(0, d, n); }},
      {"zlib crc32",
       [](const uint8_t* d, size_t n) {
         return static_cast<uint32_t>(::crc32(0, d, static_cast<uInt>(n)));
       }},
  };
  if (Crc32ClmulAvailable())
    forms.push_back(
        {"clmul, 128-bit", [](const uint8_t* d, size_t n) { return Crc32Clmul(0, d, n); }});
  if (Crc32Clmul256Available())
    forms.push_back(
        {"clmul, 256-bit", [](const uint8_t* d, size_t n) { return Crc32Clmul256(0, d, n); }});
  if (Crc32Clmul512Available())
    forms.push_back(
        {"clmul, 512-bit", [](const uint8_t* d, size_t n) { return Crc32Clmul512(0, d, n); }});
  std::printf("CRC over one block in memory:\n");
  for (const Form& form : forms) {
    double t = Best(runs, [&] { sink = form.crc(buffer.get(), kBlock); });
    std::printf("  %-40s %8.2f GiB/s\n", form.name, (static_cast<double>(kBlock) / (1 << 30)) / t);
  }
  std::printf("target: FileCrc32 within 1.1x of the plain read: %s\n",
              file <= 1.1 * plain ? "met" : "MISSED");
  return 0;
}

}  // namespace
}  // namespace lwp

int main(int argc, char** argv) {
  return lwp::Run(argc, argv);
}
