// How fast the Windows program checks a package file, against how fast Windows merely reads it:
// the benchmark of bench/crc32_bench.cpp for the product's own build, run under Wine.
//
// Makes (once) a 1 GiB file, reads it once so the page cache holds it, then takes the best of
// several runs of a plain read in the check's block size, of FileCrc32 through the Win32
// platform, of the same check with one reader, and of a plain read with the CRC of each block
// after it, taking turns so that each sees the same share of a busy machine.
//
// Usage: crc32_bench_win.exe [folder for the 1 GiB file] [runs]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "package/crc32.h"
#include "package/file_integrity.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/win32/win32_platform.h"
#include "system/package_folder.h"

namespace {

constexpr unsigned long long kFileBytes = 1ull << 30;
constexpr DWORD kBlock = lwp::kCrcBlockBytes;

double Now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return double(counter.QuadPart) / double(frequency.QuadPart);
}

bool HasSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    return false;
  return ((unsigned long long)data.nFileSizeHigh << 32 | data.nFileSizeLow) == kFileBytes;
}

bool MakeFile(const std::wstring& path, unsigned char* block) {
  const std::wstring partial = path + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  std::mt19937 gen(0x6C77706Eu);
  bool ok = true;
  for (unsigned long long done = 0; ok && done < kFileBytes; done += kBlock) {
    for (DWORD i = 0; i < kBlock; ++i) block[i] = static_cast<unsigned char>(gen());
    DWORD written = 0;
    ok = WriteFile(file, block, kBlock, &written, nullptr) && written == kBlock;
  }
  CloseHandle(file);
  return ok && MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// The whole file read in the check's block size, each block checked before the next is read;
// the CRC, or nothing on a read error.
std::optional<uint32_t> SerialCheck(const std::wstring& path, unsigned char* block) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::nullopt;
  DWORD got = 0;
  uint32_t crc = 0;
  bool ok = true;
  while ((ok = ReadFile(file, block, kBlock, &got, nullptr) != FALSE) && got > 0)
    crc = lwp::Crc32Update(crc, block, got);
  CloseHandle(file);
  return ok ? std::optional<uint32_t>(crc) : std::nullopt;
}

// A plain read of the whole file in the check's block size; false on a read error.
bool PlainRead(const std::wstring& path, unsigned char* block) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, block, kBlock, &got, nullptr) != FALSE) && got > 0) {
  }
  CloseHandle(file);
  return ok;
}

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring folder = argc > 1 ? argv[1] : L".";
  const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;
  // FileCrc32 checks only files of a folder that administrators alone can change, as the
  // package folder is: the test file lives in one made the same way. Under Wine no folder ever
  // passes (every file belongs to the Wine user), and securing it would move the folder and its
  // 1 GiB file aside on every run: there a plain folder holds it.
  lwp::SetPlatform(&lwp::Win32Platform());
  const std::wstring packageFolder = folder + L"\\crc32-bench";
  const std::u16string folderPath(packageFolder.begin(), packageFolder.end());
  const bool made = RunningUnderWine()
                        ? (CreateDirectoryW(packageFolder.c_str(), nullptr) ||
                           GetLastError() == ERROR_ALREADY_EXISTS)
                        : lwp::SecurePackageFolder(folderPath) != lwp::PackageFolderOutcome::Failed;
  if (!made) {
    std::fprintf(stderr, "crc32_bench_win: cannot make the package-like folder (error %lu)\n",
                 GetLastError());
    return 1;
  }
  const std::wstring path = packageFolder + L"\\crc32-bench-1GiB.bin";
  std::unique_ptr<unsigned char[]> block(new unsigned char[kBlock]);

  if (!HasSize(path)) {
    std::printf("making the 1 GiB test file ...\n");
    std::fflush(stdout);
    if (!MakeFile(path, block.get())) {
      std::fprintf(stderr, "crc32_bench_win: cannot write the test file (error %lu)\n",
                   GetLastError());
      return 1;
    }
  }
  const std::u16string checked(path.begin(), path.end());
  if (!PlainRead(path, block.get())) {  // also warms the page cache
    std::fprintf(stderr, "crc32_bench_win: cannot read the test file\n");
    return 1;
  }
  // HandleCrc32 with a number of readers, on a handle opened as FileCrc32 opens package files.
  auto checkWith = [&](unsigned readers) -> std::optional<uint32_t> {
    lwp::Result<std::unique_ptr<lwp::Handle>> file = lwp::Sys().files().CreateFile(
        checked, lwp::win::GENERIC_READ_ | lwp::win::READ_CONTROL_, lwp::win::FILE_SHARE_READ_,
        lwp::win::OPEN_EXISTING_,
        lwp::win::FILE_ATTRIBUTE_NORMAL_ | lwp::win::FILE_FLAG_OPEN_REPARSE_POINT_);
    return file ? lwp::HandleCrc32(**file, readers) : std::nullopt;
  };
  // The check that is timed: FileCrc32 itself, or under Wine, whose files all belong to the Wine
  // user and so never pass the package folder's checks, the same check after its open. A
  // refused open would be timed as a very fast check.
  std::function<std::optional<uint32_t>()> check = [&] { return lwp::FileCrc32(checked); };
  std::string checkName = "FileCrc32";
  if (!check()) {
    if (!RunningUnderWine()) {
      std::fprintf(stderr, "crc32_bench_win: FileCrc32 refuses the test file\n");
      return 1;
    }
    std::printf(
        "under Wine FileCrc32 refuses the file (Wine keeps no file owners): timing "
        "HandleCrc32, FileCrc32 after its open, on a handle opened the same way\n");
    check = [&] { return checkWith(lwp::CrcReaders()); };
    checkName = "HandleCrc32";
    if (!check()) {
      std::fprintf(stderr, "crc32_bench_win: the test file cannot be checked\n");
      return 1;
    }
  }

  const std::optional<uint32_t> reference = SerialCheck(path, block.get());
  if (!reference || check() != reference || checkWith(1) != reference) {
    std::fprintf(stderr, "crc32_bench_win: the check disagrees with a plain read's CRC\n");
    return 1;
  }

  double plain = 1e30, checking = 1e30, alone = 1e30, serial = 1e30;
  volatile uint32_t sink = 0;
  auto measure = [&](double& best, const std::function<void()>& work) {
    const double start = Now();
    work();
    best = std::min(best, Now() - start);
  };
  for (int run = 0; run < runs; ++run) {
    measure(plain, [&] { PlainRead(path, block.get()); });
    measure(checking, [&] { sink = check().value_or(0); });
    measure(alone, [&] { sink = checkWith(1).value_or(0); });
    measure(serial, [&] { sink = SerialCheck(path, block.get()).value_or(0); });
  }
  (void)sink;
  const char* arch = sizeof(void*) == 4 ? "i686" : "x86_64";
  const std::string form = lwp::Crc32UpdateForm();
  std::printf("Windows build (%s), 1 GiB, best of %d runs, blocks of %lu bytes\n", arch, runs,
              static_cast<unsigned long>(kBlock));
  auto line = [](const std::string& name, double seconds, double plain) {
    std::printf("  %-44s %8.3f s  %6.2f GiB/s  %5.2fx plain read\n", name.c_str(), seconds,
                1.0 / seconds, seconds / plain);
  };
  line("plain read (ReadFile)", plain, plain);
  line(checkName + " (" + form + ", " + std::to_string(lwp::CrcReaders()) + " readers)", checking,
       plain);
  line("HandleCrc32 (" + form + ", 1 reader)", alone, plain);
  line("read, then " + form + " (one thread)", serial, plain);
  std::printf("target: %s within 1.1x of the plain read: %s\n", checkName.c_str(),
              checking <= 1.1 * plain ? "met" : "MISSED");
  return 0;
}
