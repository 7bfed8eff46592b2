// Volumes and drive letters: the volume list, free space, labels, mount points, drive types,
// the logical drive strings, and letters defined and removed at run time with DefineDosDevice.
#include <algorithm>
#include <filesystem>

#include "platform/sim/sim_internal.h"

namespace lwp {

namespace {

constexpr WinError kNoMoreFiles = 18;  // ERROR_NO_MORE_FILES
constexpr WinError kDirNotRoot = 144;  // ERROR_DIR_NOT_ROOT

bool IsLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool IsLetterRoot(const std::u16string& root) {
  return root.size() == 3 && IsLetter(root[0]) && root[1] == u':' && root[2] == u'\\';
}

// "\Device\HarddiskN\PartitionM" -> N, M.
bool ParsePartitionDevice(const std::u16string& target, uint32_t* disk, uint32_t* partition) {
  std::vector<std::u16string> parts = SplitPath(target);
  if (target.empty() || target[0] != u'\\' || parts.size() != 3 || !SameName(parts[0], u"Device"))
    return false;
  auto number = [](const std::u16string& text, size_t from, uint32_t* out) {
    if (text.size() <= from || text.size() > from + 4)
      return false;
    uint32_t n = 0;
    for (size_t i = from; i < text.size(); ++i) {
      if (text[i] < u'0' || text[i] > u'9')
        return false;
      n = n * 10 + (text[i] - u'0');
    }
    *out = n;
    return true;
  };
  if (parts[1].size() < 8 || !SameName(parts[1].substr(0, 8), u"Harddisk"))
    return false;
  if (parts[2].size() < 9 || !SameName(parts[2].substr(0, 9), u"Partition"))
    return false;
  return number(parts[1], 8, disk) && number(parts[2], 9, partition);
}

}  // namespace

void SimMachine::AddDisk(const SimDisk& disk) {
  std::lock_guard lock(mu_);
  disks_.push_back(disk);
}

size_t SimMachine::AddVolume(const SimVolume& volume) {
  std::lock_guard lock(mu_);
  volumes_.push_back(volume);
  std::error_code ec;
  std::filesystem::create_directories(VolumeDir(int(volumes_.size() - 1)), ec);
  MakeMountFolders();
  return volumes_.size() - 1;
}

// A folder mount point is a folder of the volume that holds it, whichever volume came first.
void SimMachine::MakeMountFolders() {
  for (const SimVolume& v : volumes_)
    for (const std::u16string& mp : v.mountPoints) {
      if (mp.size() < 4)
        continue;
      LetterTarget host = LetterOf(mp[0]);
      if (host.kind != LetterTarget::Kind::Volume)
        continue;
      std::string dir = VolumeDir(host.volume);
      bool plain = true;
      for (const std::u16string& part : SplitPath(mp.substr(2))) {
        plain = plain && part != u"." && part != u".." && part.find(u'/') == std::u16string::npos;
        dir += "/" + Utf8(part);
      }
      if (!plain)
        continue;
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
    }
}

void SimMachine::AddDriveLetter(const SimDriveLetter& letter) {
  std::lock_guard lock(mu_);
  extraLetters_.push_back(letter);
}

std::vector<SimDisk> SimMachine::Disks() const {
  std::lock_guard lock(mu_);
  return disks_;
}

std::vector<SimVolume> SimMachine::Volumes() const {
  std::lock_guard lock(mu_);
  return volumes_;
}

std::vector<std::pair<char16_t, std::u16string>> SimMachine::DosDevices() const {
  std::lock_guard lock(mu_);
  std::vector<std::pair<char16_t, std::u16string>> out;
  for (const DosDevice& d : dosDevices_) out.emplace_back(d.letter, d.target);
  return out;
}

std::optional<std::vector<std::u16string>> SimMachine::ListVolumes() {
  Record("ListVolumes", {});
  if (WinError e = Failing("ListVolumes"))
    return SetLastError(e), std::nullopt;
  std::lock_guard lock(mu_);
  std::vector<std::u16string> names;
  for (const SimVolume& v : volumes_)
    if (v.listed)
      names.push_back(VolumeGuidPath(v.guid));
  if (names.empty())
    return SetLastError(kNoMoreFiles), std::nullopt;
  return names;
}

std::optional<uint64_t> SimMachine::GetDiskFreeSpaceEx(const std::u16string& root) {
  Record("GetDiskFreeSpaceEx", {Utf8(root)});
  if (WinError e = Failing("GetDiskFreeSpaceEx"))
    return SetLastError(e), std::nullopt;
  std::lock_guard lock(mu_);
  WinError error = 0;
  int v = VolumeOfRoot(root, &error);
  if (v < 0)
    return SetLastError(error), std::nullopt;
  if (auto it = volumes_[v].failing.find("GetDiskFreeSpaceEx"); it != volumes_[v].failing.end())
    return SetLastError(it->second), std::nullopt;
  return volumes_[v].freeBytes;
}

std::optional<VolumeInformation> SimMachine::GetVolumeInformation(const std::u16string& root) {
  Record("GetVolumeInformation", {Utf8(root)});
  if (WinError e = Failing("GetVolumeInformation"))
    return SetLastError(e), std::nullopt;
  std::lock_guard lock(mu_);
  if (root.empty() || root.back() != u'\\')
    return SetLastError(simerr::ERROR_INVALID_NAME_), std::nullopt;
  Location loc = Resolve(root);
  if (loc.kind != Location::Kind::File || !loc.exists)
    return SetLastError(loc.kind == Location::Kind::File ? win::ERROR_PATH_NOT_FOUND_ : loc.error),
           std::nullopt;
  if (!loc.parts.empty())
    return SetLastError(kDirNotRoot), std::nullopt;
  const SimVolume& v = volumes_[loc.volume];
  if (auto it = v.failing.find("GetVolumeInformation"); it != v.failing.end())
    return SetLastError(it->second), std::nullopt;
  return VolumeInformation{v.label, v.fileSystem, v.serial};
}

std::optional<std::vector<std::u16string>> SimMachine::GetVolumePathNamesForVolumeName(
    const std::u16string& volumeName, uint32_t room) {
  Record("GetVolumePathNamesForVolumeName", {Utf8(volumeName), std::to_string(room)});
  if (WinError e = Failing("GetVolumePathNamesForVolumeName"))
    return SetLastError(e), std::nullopt;
  std::lock_guard lock(mu_);
  if (volumeName.empty() || volumeName.back() != u'\\')
    return SetLastError(simerr::ERROR_INVALID_NAME_), std::nullopt;
  int index = VolumeByName(volumeName);
  if (index < 0)
    return SetLastError(win::ERROR_FILE_NOT_FOUND_), std::nullopt;
  const SimVolume& v = volumes_[index];
  if (auto it = v.failing.find("GetVolumePathNamesForVolumeName"); it != v.failing.end())
    return SetLastError(it->second), std::nullopt;
  std::vector<std::u16string> paths;
  if (v.letter)
    paths.push_back(std::u16string{v.letter, u':', u'\\'});
  for (std::u16string mp : v.mountPoints) {
    if (mp.back() != u'\\')
      mp.push_back(u'\\');
    paths.push_back(mp);
  }
  size_t needed = 1;
  for (const auto& p : paths) needed += p.size() + 1;
  if (needed > room)
    return SetLastError(win::ERROR_MORE_DATA_), std::nullopt;
  return paths;
}

uint32_t SimMachine::GetDriveType(const std::u16string& root) {
  Record("GetDriveType", {Utf8(root)});
  std::lock_guard lock(mu_);
  if (IsLetterRoot(root)) {
    LetterTarget t = LetterOf(root[0]);
    return t.kind == LetterTarget::Kind::None ? win::DRIVE_NO_ROOT_DIR_ : t.driveType;
  }
  if (root.empty() || root.back() != u'\\')
    return win::DRIVE_NO_ROOT_DIR_;
  Location loc = Resolve(root);
  if (loc.kind != Location::Kind::File || !loc.exists || !loc.parts.empty())
    return win::DRIVE_NO_ROOT_DIR_;
  const SimVolume& v = volumes_[loc.volume];
  if (v.driveType)
    return v.driveType;
  for (const SimExtentRef& e : v.extents)
    if (const SimDisk* d = FindDisk(e.disk); d && d->removableMedia)
      return win::DRIVE_REMOVABLE_;
  return win::DRIVE_FIXED_;
}

std::optional<std::vector<std::u16string>> SimMachine::GetLogicalDriveStrings(uint32_t room) {
  Record("GetLogicalDriveStrings", {std::to_string(room)});
  if (WinError e = Failing("GetLogicalDriveStrings"))
    return SetLastError(e), std::nullopt;
  std::lock_guard lock(mu_);
  std::vector<char16_t> letters;
  for (const LetterTarget& t : AllLetters()) letters.push_back(t.letter);
  std::sort(letters.begin(), letters.end(),
            [](char16_t a, char16_t b) { return FoldUpper(a) < FoldUpper(b); });
  if (letters.empty())
    return std::nullopt;
  if (4 * letters.size() + 1 > room)
    return SetLastError(win::ERROR_INSUFFICIENT_BUFFER_), std::nullopt;
  std::vector<std::u16string> roots;
  for (char16_t l : letters) roots.push_back(std::u16string{l, u':', u'\\'});
  return roots;
}

bool SimMachine::DefineDosDevice(uint32_t flags, const std::u16string& deviceName,
                                 const std::u16string& targetPath) {
  Record("DefineDosDevice", {Hex32(flags), Utf8(deviceName), Utf8(targetPath)});
  if (WinError e = Failing("DefineDosDevice"))
    return SetLastError(e), false;
  std::lock_guard lock(mu_);
  if (deviceName.size() != 2 || !IsLetter(deviceName[0]) || deviceName[1] != u':')
    return SetLastError(win::ERROR_INVALID_PARAMETER_), false;
  char16_t letter = deviceName[0];
  if (flags & win::DDD_REMOVE_DEFINITION_) {
    for (auto it = dosDevices_.begin(); it != dosDevices_.end(); ++it) {
      if (FoldUpper(it->letter) != FoldUpper(letter))
        continue;
      if ((flags & win::DDD_EXACT_MATCH_ON_REMOVE_) && !targetPath.empty() &&
          !SameName(it->target, targetPath))
        continue;
      dosDevices_.erase(it);
      return true;
    }
    return SetLastError(win::ERROR_FILE_NOT_FOUND_), false;
  }
  if (!(flags & win::DDD_RAW_TARGET_PATH_))
    return SetLastError(win::ERROR_INVALID_PARAMETER_), false;
  if (LetterOf(letter).kind != LetterTarget::Kind::None)
    return SetLastError(win::ERROR_ALREADY_EXISTS_), false;
  DosDevice d;
  d.letter = letter;
  d.target = targetPath;
  if (!ParsePartitionDevice(targetPath, &d.disk, &d.partition) ||
      !FindPartition(d.disk, d.partition))
    return SetLastError(win::ERROR_FILE_NOT_FOUND_), false;
  dosDevices_.push_back(d);
  return true;
}

}  // namespace lwp
