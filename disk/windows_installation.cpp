/*
 * Decides whether a drive holds a Windows installation by first requiring four system files to
 * exist, then taking the product version from the first executable whose version block passes the
 * signature check.
 */
#include "disk/windows_installation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "system/native_path.h"
#include "system/path_table.h"

namespace lwp {

std::optional<VsFixedFileInfo> ReadFixedFileInfo(const std::u16string& path) {
  Files& files = Sys().files();
  if (!files.PathFileExists(path))
    return std::nullopt;
  Result<uint32_t> size = files.GetFileVersionInfoSize(path);
  if (!size)
    return std::nullopt;
  auto block = files.GetFileVersionInfo(path, *size);
  if (!block)
    return std::nullopt;
  auto root = files.VerQueryRootValue(*block);
  if (!root || root->size() < sizeof(uint32_t))
    return std::nullopt;

  uint8_t bytes[kFixedFileInfoBytes] = {};
  // A root shorter than 52 bytes leaves the missing fields zero, and a longer one is cut, so
  // neither buffer is overrun.
  std::memcpy(bytes, root->data(), std::min<size_t>(root->size(), sizeof bytes));
  VsFixedFileInfo info;
  std::memcpy(&info, bytes, sizeof info);  // the block is little-endian, as every target is
  if (info.dwSignature != kFixedFileInfoSignature)
    return std::nullopt;
  return info;
}

bool ProbeWindowsInstallation(char16_t letter, uint32_t& major, uint32_t& minor, uint32_t& build) {
  // The running Windows' own files are reached past WOW64's redirection.
  const std::u16string winload = NativeSystemPath(PathOnDrive(PathSlot::WinloadExePath, letter));
  const std::u16string ntoskrnl = NativeSystemPath(PathOnDrive(PathSlot::NtoskrnlPath, letter));
  const std::u16string ntdll = NativeSystemPath(PathOnDrive(PathSlot::NtdllPath, letter));
  const std::u16string systemHive = NativeSystemPath(PathOnDrive(PathSlot::SystemHivePath, letter));

  // The hive counts only by its presence; it is never opened for a version.
  for (const std::u16string* path : {&winload, &ntoskrnl, &ntdll, &systemHive}) {
    if (!Sys().files().PathFileExists(*path))
      return false;
  }

  std::optional<VsFixedFileInfo> info = ReadFixedFileInfo(winload);
  if (!info)
    info = ReadFixedFileInfo(ntoskrnl);
  if (!info)
    info = ReadFixedFileInfo(ntdll);
  if (!info)
    return false;

  // Each DWORD packs two 16-bit numbers, high half first: MS 0x000A0000 gives 10 and 0, LS
  // 0x4A650001 gives build 19045, its low half dropped. Nothing is written before this point,
  // which keeps the out-values untouched on failure.
  major = info->dwProductVersionMS >> 16;
  minor = info->dwProductVersionMS & 0xFFFF;
  build = info->dwProductVersionLS >> 16;
  return true;
}

}  // namespace lwp
