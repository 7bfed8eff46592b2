// Shared by the files of the Win32 platform: the class itself, text at the wchar_t boundary and
// the thread's last error.
#pragma once

#include "platform/win32/win32_windows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/firmware.h"
#include "platform/network.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/storage.h"
#include "platform/system_services.h"
#include "platform/win32/unique_handles.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_firmware.h"
#include "platform/win32/win32_network.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_storage.h"
#include "platform/win32/win32_system_area.h"

namespace lwp::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

// Our UTF-16 strings handed to a W function. The pointer lives as long as the string.
inline const wchar_t* W(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
// Null for an empty string: for the parameters where Windows reads "none" from a null pointer.
inline const wchar_t* WOrNull(const std::u16string& text) {
  return text.empty() ? nullptr : W(text);
}
// Text written by a W function back into our type.
inline std::u16string U(const wchar_t* text, size_t units) {
  std::u16string out(units, u'\0');
  if (units)
    std::memcpy(out.data(), text, units * sizeof(wchar_t));
  return out;
}
inline std::u16string U(const wchar_t* text) {
  return text ? U(text, wcslen(text)) : u"";
}

// A name that Windows would read only up to its first NUL names something else than the caller
// meant; such a name is refused instead of being cut short.
inline bool HasEmbeddedNul(const std::u16string& text) {
  return text.find(u'\0') != std::u16string::npos;
}

// The error of the Windows call that failed inside a helper that answers only whether it worked
// (the security descriptor helpers of win32_security.cpp), for the platform call above it to put
// into its Result. Kept apart from GetLastError so that clean-up calls made after the failure
// cannot overwrite it.
WinError& ThreadLastError();
// Keeps GetLastError() of the call that just failed and answers it.
inline WinError FailWithLastError() {
  WinError error = GetLastError();
  ThreadLastError() = error;
  return error;
}
// Keeps an error the platform decided itself and answers it.
inline WinError FailWith(WinError error) {
  ThreadLastError() = error;
  SetLastError(error);
  return error;
}

// How long a device (\\.\PhysicalDriveN, \\.\C:, \\?\Volume{...}) may take to open before the
// open is given up. A stalled device must not hold start-up forever.
inline constexpr DWORD kDeviceOpenTimeoutMs = 10000;

class Win32PlatformImpl final : public Platform {
 public:
  Files& files() override { return files_; }
  Registry& registry() override { return registry_; }
  Storage& storage() override { return storage_; }
  SystemServices& system() override { return system_; }
  Network& network() override { return network_; }
  Firmware& firmware() override { return firmware_; }

 private:
  Win32Files files_;
  Win32Registry registry_;
  Win32Storage storage_;
  Win32System system_;
  Win32Network network_;
  Win32Firmware firmware_;
};

// The kernel's build number when its shared data page has one (Windows 10 and later), otherwise
// what `fallback` finds (ntdll's RtlGetVersion in the platform).
uint32_t BuildNumberOrFallback(uint32_t sharedBuildNumber, uint32_t (*fallback)());

// The handle object behind CreateFile (files, volumes and disks alike).
std::unique_ptr<Handle> MakeHandle(UniqueHandle handle);

}  // namespace lwp::win32
