// Volumes and drive letters: the volume list, free space, labels, mount paths, drive types and
// DOS device definitions.
#include "platform/win32/win32_internal.h"

namespace lwp::win32 {

namespace {

// A list of NUL-terminated strings ended by an empty one, within `units` units.
std::vector<std::u16string> SplitList(const wchar_t* list, size_t units) {
  std::vector<std::u16string> out;
  size_t at = 0;
  while (at < units && list[at] != L'\0') {
    size_t end = at;
    while (end < units && list[end] != L'\0') ++end;
    out.push_back(U(list + at, end - at));
    at = end + 1;
  }
  return out;
}

// Volume GUID paths are 49 units; MAX_PATH leaves room for whatever else a driver answers.
constexpr DWORD kNameRoom = MAX_PATH + 1;

}  // namespace

std::optional<std::vector<std::u16string>> Win32PlatformImpl::ListVolumes() {
  wchar_t name[kNameRoom] = {};
  UniqueFindVolume find(FindFirstVolumeW(name, kNameRoom));
  if (!find) {
    FailWithLastError();
    return std::nullopt;
  }
  std::vector<std::u16string> volumes;
  do {
    volumes.push_back(U(name));
  } while (FindNextVolumeW(find.get(), name, kNameRoom));
  // ERROR_NO_MORE_FILES ends the walk; any other failure ends it too, with what was found.
  DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES)
    FailWith(error);
  return volumes;
}

std::optional<uint64_t> Win32PlatformImpl::GetDiskFreeSpaceEx(const std::u16string& root) {
  if (HasEmbeddedNul(root))
    return FailWith(ERROR_INVALID_NAME), std::nullopt;
  ULARGE_INTEGER totalFree{};
  if (!GetDiskFreeSpaceExW(W(root), nullptr, nullptr, &totalFree)) {
    FailWithLastError();
    return std::nullopt;
  }
  return uint64_t(totalFree.QuadPart);
}

std::optional<VolumeInformation> Win32PlatformImpl::GetVolumeInformation(
    const std::u16string& root) {
  if (HasEmbeddedNul(root))
    return FailWith(ERROR_INVALID_NAME), std::nullopt;
  wchar_t label[kNameRoom] = {};
  wchar_t fileSystem[kNameRoom] = {};
  DWORD serial = 0;
  if (!GetVolumeInformationW(W(root), label, kNameRoom, &serial, nullptr, nullptr, fileSystem,
                             kNameRoom)) {
    FailWithLastError();
    return std::nullopt;
  }
  VolumeInformation info;
  info.volumeName = U(label);
  info.fileSystemName = U(fileSystem);
  info.serialNumber = serial;
  return info;
}

std::optional<std::vector<std::u16string>> Win32PlatformImpl::GetVolumePathNamesForVolumeName(
    const std::u16string& volumeName, uint32_t room) {
  if (HasEmbeddedNul(volumeName))
    return FailWith(ERROR_INVALID_NAME), std::nullopt;
  std::vector<wchar_t> list(size_t(room) + 1, L'\0');
  DWORD returned = 0;
  if (!GetVolumePathNamesForVolumeNameW(W(volumeName), list.data(), room, &returned)) {
    FailWithLastError();
    return std::nullopt;
  }
  return SplitList(list.data(), std::min<size_t>(returned, room));
}

uint32_t Win32PlatformImpl::GetDriveType(const std::u16string& root) {
  if (HasEmbeddedNul(root))
    return FailWith(ERROR_INVALID_NAME), DRIVE_UNKNOWN;
  return GetDriveTypeW(WOrNull(root));
}

std::optional<std::vector<std::u16string>> Win32PlatformImpl::GetLogicalDriveStrings(
    uint32_t room) {
  std::vector<wchar_t> list(size_t(room) + 1, L'\0');
  DWORD written = GetLogicalDriveStringsW(room, list.data());
  if (written == 0) {
    FailWithLastError();
    return std::nullopt;
  }
  if (written > room) {
    // The answer is the room the list would need; nothing was written.
    FailWith(ERROR_INSUFFICIENT_BUFFER);
    return std::nullopt;
  }
  return SplitList(list.data(), written);
}

bool Win32PlatformImpl::DefineDosDevice(uint32_t flags, const std::u16string& deviceName,
                                        const std::u16string& targetPath) {
  if (HasEmbeddedNul(deviceName) || HasEmbeddedNul(targetPath)) {
    return FailWith(ERROR_INVALID_NAME), false;
  }
  if (!DefineDosDeviceW(flags, W(deviceName), WOrNull(targetPath))) {
    return FailWithLastError(), false;
  }
  return true;
}

std::u16string Win32PlatformImpl::GetWindowsDirectory() {
  wchar_t path[kNameRoom] = {};
  UINT units = GetWindowsDirectoryW(path, kNameRoom);
  if (units == 0 || units >= kNameRoom) {
    FailWithLastError();
    return u"";
  }
  return U(path, units);
}

}  // namespace lwp::win32
