// Facts about the running system and the small system services: the kernel's shared data page,
// the machine and processor, firmware, file versions, GUIDs, waiting, restart and the ANSI code
// page.
#include <cpuid.h>

#include "platform/win32/win32_internal.h"

namespace lwp::win32 {

namespace {

// KUSER_SHARED_DATA sits at this address in every process, 32-bit and 64-bit alike, with the
// same layout. NtBuildNumber has its place since Windows 10; on older systems those bytes are
// reserved and read as 0.
constexpr uintptr_t kUserSharedData = 0x7FFE0000;
constexpr uintptr_t kNtSystemRootOffset = 0x30;  // WCHAR[260]
constexpr size_t kNtSystemRootUnits = 260;
constexpr uintptr_t kNtBuildNumberOffset = 0x260;
constexpr uintptr_t kNtMajorVersionOffset = 0x26C;
constexpr uintptr_t kNtMinorVersionOffset = 0x270;

uint32_t ReadShared32(uintptr_t offset) {
  return *reinterpret_cast<const volatile uint32_t*>(kUserSharedData + offset);
}

// The build number as ntdll's RtlGetVersion tells it: the real one, whatever compatibility mode
// the program runs in (GetVersionEx is lied to by the manifest's absence of newer systems).
// 0 when ntdll does not answer.
uint32_t BuildNumberFromNtdll() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll)
    return 0;
  auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!rtlGetVersion)
    return 0;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (rtlGetVersion(&info) != 0)
    return 0;
  return info.dwBuildNumber;
}

// The machine this program is built for: what Windows runs it on natively when it is not WOW64.
#if defined(__x86_64__)
constexpr uint16_t kOwnMachine = win::IMAGE_FILE_MACHINE_AMD64_;
#else
constexpr uint16_t kOwnMachine = win::IMAGE_FILE_MACHINE_I386_;
#endif

// IsWow64Process2's native machine; nothing where kernel32 lacks the function (Windows 7 to
// Windows 10 1703) or the call fails. Looked up by name so that the program still starts there.
std::optional<uint16_t> NativeMachineFromIsWow64Process2() {
  using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (!kernel32)
    return std::nullopt;
  auto isWow64Process2 = reinterpret_cast<IsWow64Process2Fn>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "IsWow64Process2")));
  if (!isWow64Process2)
    return std::nullopt;
  USHORT process = 0, native = 0;
  if (!isWow64Process2(GetCurrentProcess(), &process, &native) ||
      native == win::IMAGE_FILE_MACHINE_UNKNOWN_)
    return std::nullopt;
  return uint16_t(native);
}

constexpr uint32_t kCpuidExtendedFeatures = 0x80000001;
constexpr uint32_t kCpuidLongModeBit = 1u << 29;  // EDX

}  // namespace

uint32_t BuildNumberOrFallback(uint32_t sharedBuildNumber, uint32_t (*fallback)()) {
  return sharedBuildNumber != 0 ? sharedBuildNumber : fallback();
}

KernelSharedData Win32System::ReadKernelSharedData() {
  KernelSharedData data;
  auto* root = reinterpret_cast<const volatile uint16_t*>(kUserSharedData + kNtSystemRootOffset);
  for (size_t i = 0; i < kNtSystemRootUnits && root[i] != 0; ++i) {
    data.ntSystemRoot.push_back(char16_t(root[i]));
  }
  data.ntMajorVersion = ReadShared32(kNtMajorVersionOffset);
  data.ntMinorVersion = ReadShared32(kNtMinorVersionOffset);
  // Windows 7 and 8 leave NtBuildNumber's bytes 0; the label must not say "build 0" there.
  data.ntBuildNumber =
      BuildNumberOrFallback(ReadShared32(kNtBuildNumberOffset), BuildNumberFromNtdll);
  return data;
}

bool Win32System::IsWow64Process() {
  // A call that fails (it does not on any Windows this program runs on) reads as no WOW64.
  BOOL wow64 = FALSE;
  if (!::IsWow64Process(GetCurrentProcess(), &wow64))
    return false;
  return wow64 != FALSE;
}

uint16_t Win32System::NativeMachine() {
  if (std::optional<uint16_t> native = NativeMachineFromIsWow64Process2())
    return *native;
  // Every Windows without IsWow64Process2 that runs WOW64 is x64 Windows: ARM64 Windows came
  // with the function.
  return IsWow64Process() ? win::IMAGE_FILE_MACHINE_AMD64_ : kOwnMachine;
}

bool Win32System::ProcessorHasLongMode() {
  // __get_cpuid answers 0 where the processor has no extended leaf of that number, which no
  // 64-bit processor lacks.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(kCpuidExtendedFeatures, &eax, &ebx, &ecx, &edx))
    return false;
  return (edx & kCpuidLongModeBit) != 0;
}

Result<> Win32Firmware::GetFirmwareEnvironmentVariable(const std::u16string& name,
                                                       const std::u16string& guid) {
  if (HasEmbeddedNul(name) || HasEmbeddedNul(guid))
    return Fail(ERROR_INVALID_PARAMETER);
  if (GetFirmwareEnvironmentVariableW(W(name), W(guid), nullptr, 0) != 0)
    return {};
  return Fail(GetLastError());
}

Result<std::vector<uint8_t>> Win32Firmware::ReadFirmwareVariable(const std::u16string& name,
                                                                 const std::u16string& guid) {
  if (HasEmbeddedNul(name) || HasEmbeddedNul(guid))
    return Fail(ERROR_INVALID_PARAMETER);
  // The call tells no size: the buffer grows until the variable fits. Boot options are a few
  // hundred bytes; 64 KiB is past any variable the firmware keeps.
  for (DWORD room = 512; room <= 65536; room *= 4) {
    std::vector<uint8_t> bytes(room);
    const DWORD got = GetFirmwareEnvironmentVariableW(W(name), W(guid), bytes.data(), room);
    if (got != 0) {
      bytes.resize(got);
      return bytes;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER)
      return Fail(error);
  }
  return Fail(ERROR_INSUFFICIENT_BUFFER);
}

Result<> Win32Firmware::WriteFirmwareVariable(const std::u16string& name,
                                              const std::u16string& guid,
                                              const std::vector<uint8_t>& bytes) {
  if (HasEmbeddedNul(name) || HasEmbeddedNul(guid) || bytes.size() > 65536)
    return Fail(ERROR_INVALID_PARAMETER);
  void* data = bytes.empty() ? nullptr : const_cast<uint8_t*>(bytes.data());
  const DWORD size = static_cast<DWORD>(bytes.size());
  // The form with attributes came with Windows 8: looked up here, so the program still starts
  // on Windows 7, whose plain call writes boot variables non-volatile with boot service and
  // runtime access as well.
  using SetExFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, PVOID, DWORD, DWORD);
  constexpr DWORD kNonVolatileBootRuntime = 7;
  SetExFn setEx = nullptr;
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll"))
    setEx = reinterpret_cast<SetExFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetFirmwareEnvironmentVariableExW")));
  const BOOL ok = setEx ? setEx(W(name), W(guid), data, size, kNonVolatileBootRuntime)
                        : SetFirmwareEnvironmentVariableW(W(name), W(guid), data, size);
  if (!ok)
    return Fail(GetLastError());
  return {};
}

std::u16string Win32System::GetWindowsDirectory() {
  wchar_t path[MAX_PATH + 1] = {};
  UINT units = GetWindowsDirectoryW(path, MAX_PATH + 1);
  if (units == 0 || units > MAX_PATH)
    return u"";
  return U(path, units);
}

LocalTime Win32System::GetLocalTime() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  LocalTime t;
  t.year = now.wYear;
  t.month = now.wMonth;
  t.day = now.wDay;
  t.hour = now.wHour;
  t.minute = now.wMinute;
  t.second = now.wSecond;
  t.milliseconds = now.wMilliseconds;
  return t;
}

Result<Guid> Win32System::CoCreateGuid() {
  GUID g{};
  HRESULT result = ::CoCreateGuid(&g);
  if (FAILED(result))
    return Fail(WinError(result));
  Guid out;
  out.data1 = g.Data1;
  out.data2 = g.Data2;
  out.data3 = g.Data3;
  std::memcpy(out.data4, g.Data4, 8);
  return out;
}

void Win32System::Sleep(uint32_t milliseconds) {
  ::Sleep(milliseconds);
}

Result<> Win32System::InitiateSystemShutdownEx(uint32_t timeout, bool forceAppsClosed, bool reboot,
                                               uint32_t reason) {
  if (!InitiateSystemShutdownExW(nullptr, nullptr, timeout, forceAppsClosed, reboot, reason))
    return Fail(GetLastError());
  return {};
}

uint32_t Win32System::AnsiCodePage() {
  return GetACP();
}

Result<std::u16string> Win32System::MultiByteToWide(const std::string& ansi) {
  if (ansi.empty())
    return std::u16string();
  if (ansi.size() > size_t(INT_MAX))
    return Fail(ERROR_INVALID_PARAMETER);
  int units =
      MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, ansi.data(), int(ansi.size()), nullptr, 0);
  if (units <= 0)
    return Fail(GetLastError());
  std::vector<wchar_t> wide(static_cast<size_t>(units));
  units = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, ansi.data(), int(ansi.size()), wide.data(),
                              units);
  if (units <= 0)
    return Fail(GetLastError());
  return U(wide.data(), size_t(units));
}

Result<std::string> Win32System::WideToMultiByte(const std::u16string& wide) {
  if (wide.empty())
    return std::string();
  if (wide.size() > size_t(INT_MAX))
    return Fail(ERROR_INVALID_PARAMETER);
  auto* text = reinterpret_cast<const wchar_t*>(wide.data());
  int bytes = WideCharToMultiByte(CP_ACP, 0, text, int(wide.size()), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0)
    return Fail(GetLastError());
  std::string out(size_t(bytes), '\0');
  bytes =
      WideCharToMultiByte(CP_ACP, 0, text, int(wide.size()), out.data(), bytes, nullptr, nullptr);
  if (bytes <= 0)
    return Fail(GetLastError());
  out.resize(size_t(bytes));
  return out;
}

}  // namespace lwp::win32
