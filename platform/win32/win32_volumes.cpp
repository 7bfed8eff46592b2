// Volumes and drive letters: the volume list, free space, labels, mount paths, drive types and
// DOS device definitions.
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_storage.h"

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

Result<std::vector<std::u16string>> Win32Storage::ListVolumes() {
  wchar_t name[kNameRoom] = {};
  UniqueFindVolume find(FindFirstVolumeW(name, kNameRoom));
  if (!find)
    return Fail(FailWithLastError());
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

Result<uint64_t> Win32Storage::GetDiskFreeSpaceEx(const std::u16string& root) {
  if (HasEmbeddedNul(root))
    return Fail(FailWith(ERROR_INVALID_NAME));
  ULARGE_INTEGER totalFree{};
  if (!GetDiskFreeSpaceExW(W(root), nullptr, nullptr, &totalFree))
    return Fail(FailWithLastError());
  return uint64_t(totalFree.QuadPart);
}

Result<VolumeInformation> Win32Storage::GetVolumeInformation(const std::u16string& root) {
  if (HasEmbeddedNul(root))
    return Fail(FailWith(ERROR_INVALID_NAME));
  wchar_t label[kNameRoom] = {};
  wchar_t fileSystem[kNameRoom] = {};
  DWORD serial = 0;
  if (!GetVolumeInformationW(W(root), label, kNameRoom, &serial, nullptr, nullptr, fileSystem,
                             kNameRoom))
    return Fail(FailWithLastError());
  VolumeInformation info;
  info.volumeName = U(label);
  info.fileSystemName = U(fileSystem);
  info.serialNumber = serial;
  return info;
}

Result<std::vector<std::u16string>> Win32Storage::GetVolumePathNamesForVolumeName(
    const std::u16string& volumeName, uint32_t room) {
  if (HasEmbeddedNul(volumeName))
    return Fail(FailWith(ERROR_INVALID_NAME));
  std::vector<wchar_t> list(size_t(room) + 1, L'\0');
  DWORD returned = 0;
  if (!GetVolumePathNamesForVolumeNameW(W(volumeName), list.data(), room, &returned))
    return Fail(FailWithLastError());
  return SplitList(list.data(), std::min<size_t>(returned, room));
}

uint32_t Win32Storage::GetDriveType(const std::u16string& root) {
  if (HasEmbeddedNul(root))
    return DRIVE_UNKNOWN;
  return GetDriveTypeW(WOrNull(root));
}

Result<std::vector<std::u16string>> Win32Storage::GetLogicalDriveStrings(uint32_t room) {
  std::vector<wchar_t> list(size_t(room) + 1, L'\0');
  DWORD written = GetLogicalDriveStringsW(room, list.data());
  if (written == 0)
    return Fail(FailWithLastError());
  // The answer is the room the list would need; nothing was written.
  if (written > room)
    return Fail(FailWith(ERROR_INSUFFICIENT_BUFFER));
  return SplitList(list.data(), written);
}

Result<> Win32Storage::DefineDosDevice(uint32_t flags, const std::u16string& deviceName,
                                       const std::u16string& targetPath) {
  if (HasEmbeddedNul(deviceName) || HasEmbeddedNul(targetPath))
    return Fail(FailWith(ERROR_INVALID_NAME));
  if (!DefineDosDeviceW(flags, W(deviceName), WOrNull(targetPath)))
    return Fail(FailWithLastError());
  return {};
}

}  // namespace lwp::win32
