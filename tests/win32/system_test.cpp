// System facts and services: the kernel's shared data page, firmware, file versions, GUIDs and
// the ANSI code page.
#include <cstring>

#include "platform/files.h"
#include "platform/firmware.h"
#include "platform/network.h"
#include "platform/system_services.h"
#include "platform/win32/win32_internal.h"
#include "tests/support/result_value.h"
#include "text/wide.h"
#include "win32_test_support.h"

namespace lwp::win32test {
namespace {

RTL_OSVERSIONINFOW KernelVersion() {
  using RtlGetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
  auto get = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  RTL_OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get)
    get(&info);
  return info;
}

TEST(Win32System, KernelSharedDataNamesTheRunningSystem) {
  KernelSharedData shared = Win().system().ReadKernelSharedData();
  std::u16string windows = Win().system().GetWindowsDirectory();
  ASSERT_FALSE(shared.ntSystemRoot.empty());
  EXPECT_EQ(CompareIgnoreCase(shared.ntSystemRoot.c_str(), windows.c_str()), 0)
      << Narrow(shared.ntSystemRoot) << " vs " << Narrow(windows);

  RTL_OSVERSIONINFOW version = KernelVersion();
  ASSERT_NE(version.dwMajorVersion, 0u);
  EXPECT_EQ(shared.ntMajorVersion, version.dwMajorVersion);
  EXPECT_EQ(shared.ntMinorVersion, version.dwMinorVersion);
  // The page has the build number since Windows 10; before, the platform asks ntdll. Either way
  // the label never says build 0.
  EXPECT_EQ(shared.ntBuildNumber, version.dwBuildNumber);
  EXPECT_NE(shared.ntBuildNumber, 0u);
}

uint32_t Build7601() {
  return 7601;
}

TEST(Win32System, BuildNumberComesFromNtdllWhereThePageHasNone) {
  // Windows 7 and 8 leave the page's build number 0.
  EXPECT_EQ(win32::BuildNumberOrFallback(0, Build7601), 7601u);
  EXPECT_EQ(win32::BuildNumberOrFallback(19045, Build7601), 19045u);
}

TEST(Win32System, Wow64IsReportedAsTheProcessRunsAndRedirectsSystem32) {
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_EQ(Win().system().IsWow64Process(), wow64 != FALSE);
  // The test script says when it runs this 32-bit test in a 64-bit prefix, with a stand-in boot
  // editor placed only in the real System32: only the Sysnative alias reaches it.
  wchar_t flag[8] = {};
  if (GetEnvironmentVariableW(L"LWP_WINE_WOW64", flag, 8) == 0) {
    GTEST_SKIP() << "not a 32-bit process in a 64-bit prefix";
  }
  ASSERT_TRUE(Win().system().IsWow64Process());
  const std::u16string windows = Win().system().GetWindowsDirectory();
  EXPECT_FALSE(Win().files().PathFileExists(windows + u"\\System32\\bcdedit.exe"));
  EXPECT_TRUE(Win().files().PathFileExists(windows + u"\\Sysnative\\bcdedit.exe"));
}

// Wine runs x86 and x64 programs only: this test program's machine, or x64 under WOW64.
TEST(Win32System, NativeMachineIsTheWindowsTheProgramRunsOn) {
#if defined(__x86_64__)
  constexpr uint16_t kOwn = win::IMAGE_FILE_MACHINE_AMD64_;
#else
  constexpr uint16_t kOwn = win::IMAGE_FILE_MACHINE_I386_;
#endif
  const uint16_t native = Win().system().NativeMachine();
  EXPECT_EQ(native, Win().system().IsWow64Process() ? win::IMAGE_FILE_MACHINE_AMD64_ : kOwn);
  // x64 Windows runs only where the processor has 64-bit mode.
  if (native == win::IMAGE_FILE_MACHINE_AMD64_) {
    EXPECT_TRUE(Win().system().ProcessorHasLongMode());
  }
}

TEST(Win32Mutex, ASecondCreationOfTheNameSeesTheFirst) {
  const std::u16string name = u"Local\\LocalWinPeTests-" + std::u16string(u"mutex");
  Result<SystemServices::NamedMutex> first = Win().system().CreateNamedMutex(name);
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->existedBefore);
  Result<SystemServices::NamedMutex> second = Win().system().CreateNamedMutex(name);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->existedBefore);
  first->object.reset();
  second->object.reset();
  // Once every handle is closed the name is free again.
  Result<SystemServices::NamedMutex> third = Win().system().CreateNamedMutex(name);
  ASSERT_TRUE(third);
  EXPECT_FALSE(third->existedBefore);

  Result<SystemServices::NamedMutex> bad =
      Win().system().CreateNamedMutex(std::u16string(u"a\0b", 3));
  EXPECT_FALSE(bad);
}

TEST(Win32System, FirmwareProbeAnswersTheCallsError) {
  WinError answer =
      Win()
          .firmware()
          .GetFirmwareEnvironmentVariable(u"", u"{00000000-0000-0000-0000-000000000000}")
          .error();
  // The empty variable never exists: the call fails on BIOS and UEFI alike, and only its error
  // tells them apart (ERROR_INVALID_FUNCTION on BIOS, which is what Wine reports).
  EXPECT_NE(answer, win::ERROR_SUCCESS_);
}

// A version block made by hand: VS_VERSIONINFO with its fixed part, signature as given.
std::vector<uint8_t> HandMadeVersionBlock(uint32_t signature) {
  std::vector<uint8_t> block;
  auto put16 = [&](uint16_t v) {
    block.push_back(uint8_t(v));
    block.push_back(uint8_t(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(uint16_t(v));
    put16(uint16_t(v >> 16));
  };
  put16(0);   // wLength, set below
  put16(52);  // wValueLength: sizeof(VS_FIXEDFILEINFO)
  put16(0);   // wType: binary
  for (char16_t c : std::u16string(u"VS_VERSION_INFO")) put16(c);
  put16(0);
  while (block.size() % 4) block.push_back(0);
  put32(signature);
  put32(0x00010000);   // dwStrucVersion
  put32(0x0006'0001);  // dwFileVersionMS
  put32(0x1DB1'0000);  // dwFileVersionLS
  put32(0x000A'0000);  // dwProductVersionMS: 10.0
  put32(0x4A61'0001);  // dwProductVersionLS: 19041.1
  for (int i = 0; i < 7; ++i) put32(0);
  uint16_t length = uint16_t(block.size());
  block[0] = uint8_t(length);
  block[1] = uint8_t(length >> 8);
  return block;
}

TEST(Win32System, VersionRootValueIsAnsweredAsFoundInTheBlock) {
  for (uint32_t signature : {0xFEEF04BDu, 0x12345678u}) {
    std::vector<uint8_t> block = HandMadeVersionBlock(signature);
    auto root = Win().files().VerQueryRootValue(block);
    ASSERT_TRUE(root) << std::hex << signature;
    ASSERT_EQ(root->size(), 52u);
    uint32_t found;
    std::memcpy(&found, root->data(), 4);
    EXPECT_EQ(found, signature);
    uint32_t productLs;
    std::memcpy(&productLs, root->data() + 20, 4);
    EXPECT_EQ(productLs >> 16, 19041u);
  }
}

TEST(Win32System, FileVersionsOfASystemDllAndOfFilesWithout) {
  wchar_t system[MAX_PATH + 1] = {};
  GetSystemDirectoryW(system, MAX_PATH + 1);
  const std::u16string kernel32 = FromWide(system) + u"\\kernel32.dll";
  const uint32_t size = Win().files().GetFileVersionInfoSize(kernel32).value_or(0);
  ASSERT_GT(size, 0u);
  auto block = Win().files().GetFileVersionInfo(kernel32, size);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size(), size);
  auto root = Win().files().VerQueryRootValue(*block);
  ASSERT_TRUE(root);
  ASSERT_GE(root->size(), 4u);
  uint32_t signature;
  std::memcpy(&signature, root->data(), 4);
  EXPECT_EQ(signature, 0xFEEF04BDu);

  ScratchFolder folder;
  const std::u16string plain = folder.File(u"winload.exe");
  WriteWholeFile(plain, "no resources here");
  EXPECT_NE(Win().files().GetFileVersionInfoSize(plain).error(), 0u);
  EXPECT_EQ(Win().files().GetFileVersionInfoSize(folder.File(u"absent.exe")).error(),
            win::ERROR_FILE_NOT_FOUND_);
}

TEST(Win32System, NewGuidsAreRandomAndDistinct) {
  Guid a = Win().system().CoCreateGuid().value_or(Guid{});
  Guid b = Win().system().CoCreateGuid().value_or(Guid{});
  EXPECT_FALSE(a.IsZero());
  EXPECT_FALSE(a == b);
  for (const Guid& g : {a, b}) {
    EXPECT_EQ(g.data3 >> 12, 4) << "random (version 4) GUID";
    EXPECT_EQ(g.data4[0] & 0xC0, 0x80) << "RFC 4122 variant";
  }
}

TEST(Win32CodePage, ConvertsThroughTheAnsiCodePage) {
  EXPECT_EQ(Win().system().AnsiCodePage(), GetACP());
  EXPECT_EQ(ValueOf(Win().system().MultiByteToWide("")), std::u16string());
  EXPECT_EQ(ValueOf(Win().system().WideToMultiByte(u"")), std::string());
  EXPECT_EQ(ValueOf(Win().system().MultiByteToWide("Samsung SSD 870")), u"Samsung SSD 870");

  // One text each way per code page this test knows.
  const struct {
    uint32_t codePage;
    std::string ansi;
    std::u16string wide;
  } known[] = {
      {936, "\xB1\xBE\xB5\xD8", u"本地"},
      {1252, "caf\xE9", u"café"},
      {65001, "\xE6\x9C\xAC\xE5\x9C\xB0", u"本地"},
  };
  bool checked = false;
  for (const auto& k : known) {
    if (k.codePage != Win().system().AnsiCodePage())
      continue;
    checked = true;
    EXPECT_EQ(ValueOf(Win().system().MultiByteToWide(k.ansi)), k.wide);
    EXPECT_EQ(ValueOf(Win().system().WideToMultiByte(k.wide)), k.ansi);
  }
  if (!checked)
    GTEST_SKIP() << "no sample text for code page " << Win().system().AnsiCodePage();

  // Text the code page cannot hold becomes its default character instead of failing.
  if (Win().system().AnsiCodePage() == 1252) {
    EXPECT_EQ(ValueOf(Win().system().WideToMultiByte(u"本")), "?");
  }
}

// The network settings are read as WinHTTP reads them; a test prefix has no proxy anywhere, and
// the tests never run as the local system account.
TEST(Win32Proxy, SettingsAreReadAndNameNoProxyHere) {
  Result<UserProxySettings> user = Win().network().GetUserProxySettings();
  ASSERT_TRUE(user) << "error " << user.error();
  Result<ProxySetting> machine = Win().network().GetMachineProxy();
  ASSERT_TRUE(machine) << "error " << machine.error();
  EXPECT_TRUE(machine->proxy.empty());
  EXPECT_FALSE(Win().system().RunsAsLocalSystem());
  // A script that cannot be fetched gives no answer, and says why.
  Result<ProxySetting> scripted = Win().network().GetProxyForUrl(
      u"https://winpe.example.com/x", false, u"http://127.0.0.1:1/proxy.pac", false);
  EXPECT_FALSE(scripted);
  EXPECT_NE(scripted.error(), 0u);
}

}  // namespace
}  // namespace lwp::win32test
