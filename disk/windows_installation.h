// Whether a drive carries a Windows installation, and which version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lwp {

inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
inline constexpr uint32_t kFixedFileInfoBytes = 52;

// VS_FIXEDFILEINFO.
struct VsFixedFileInfo {
  uint32_t dwSignature = 0;
  uint32_t dwStrucVersion = 0;
  uint32_t dwFileVersionMS = 0;
  uint32_t dwFileVersionLS = 0;
  uint32_t dwProductVersionMS = 0;
  uint32_t dwProductVersionLS = 0;
  uint32_t dwFileFlagsMask = 0;
  uint32_t dwFileFlags = 0;
  uint32_t dwFileOS = 0;
  uint32_t dwFileType = 0;
  uint32_t dwFileSubtype = 0;
  uint32_t dwFileDateMS = 0;
  uint32_t dwFileDateLS = 0;
};
static_assert(sizeof(VsFixedFileInfo) == kFixedFileInfoBytes);

// The fixed version information of a file; nothing when the file is absent, has no version
// resource, or its root block does not carry the VS_FIXEDFILEINFO signature.
std::optional<VsFixedFileInfo> ReadFixedFileInfo(const std::u16string& path);

// True when `letter`'s drive holds winload.exe, ntoskrnl.exe, ntdll.dll and config\SYSTEM under
// \windows\system32 and one of the three executables (tried in that order) has version
// information; then the product version is written to major.minor.build. The out-values are
// left untouched on false.
bool ProbeWindowsInstallation(char16_t letter, uint32_t& major, uint32_t& minor, uint32_t& build);

}  // namespace lwp
