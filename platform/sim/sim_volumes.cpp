// Volumes and drive letters: the volume list, free space, labels, mount points, drive types,
// the logical drive strings, and letters defined and removed at run time with DefineDosDevice.
#include <algorithm>
#include <filesystem>

#include "platform/sim/sim_internal.h"

namespace lwp {

namespace {

// Keeps the simulated machine's disks, volumes and drive letters, and answers the storage calls
// from them. The Add methods append under the machine's lock, and AddVolume also creates the host
// folders that stand for the volume and for mount points. The storage calls record themselves
// first and then take the lock to look up the root, name or letter; those that return a Result can
// be made to fail as a whole before that, and some also for a single volume. DefineDosDevice
// changes the machine's letters, which later calls then see.
constexpr WinError kNoMoreFiles = 18;  // ERROR_NO_MORE_FILES
constexpr WinError kDirNotRoot = 144;  // ERROR_DIR_NOT_ROOT

bool IsLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Accepts exactly three units such as "C:\"; "C:" and "C:\x" are not roots.
bool IsLetterRoot(const std::u16string& root) {
  return root.size() == 3 && IsLetter(root[0]) && root[1] == u':' && root[2] == u'\\';
}

// "\Device\HarddiskN\PartitionM" -> N, M.
bool ParsePartitionDevice(const std::u16string& target, uint32_t* disk, uint32_t* partition) {
  // "\Device\Harddisk0\Partition2" splits into three parts and gives disk 0, partition 2. The
  // names are compared through SameName, the numbers read from what follows them.
  std::vector<std::u16string> parts = SplitPath(target);
  if (target.empty() || target[0] != u'\\' || parts.size() != 3 || !SameName(parts[0], u"Device"))
    return false;
  auto number = [](const std::u16string& text, size_t from, uint32_t* out) {
    // Takes one to four digits after the name, so the value is at most 9999 and cannot overflow.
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
  // `disk` may already be written when the partition number fails, so the outputs count only when
  // the answer is true.
  return number(parts[1], 8, disk) && number(parts[2], 9, partition);
}

}  // namespace

void SimMachine::AddDisk(const SimDisk& disk) {
  std::lock_guard lock(mu_);
  disks_.push_back(disk);
}

size_t SimMachine::AddVolume(const SimVolume& volume) {
  std::lock_guard lock(mu_);
  // The volume's position in the list is its identity: it is returned to the caller and picks the
  // host folder through VolumeDir. Reordering or erasing entries would tie volumes to the wrong
  // folders.
  volumes_.push_back(volume);
  std::error_code ec;
  // The error code form keeps a host file system error from throwing; the result is not looked at.
  std::filesystem::create_directories(VolumeDir(int(volumes_.size() - 1)), ec);
  // Runs over all volumes again, because an earlier volume may have a mount point on the letter
  // that has just arrived. Folders that already exist are left as they are.
  MakeMountFolders();
  return volumes_.size() - 1;
}

// A folder mount point is a folder of the volume that holds it, whichever volume came first.
void SimMachine::MakeMountFolders() {
  // Takes no lock itself; AddVolume calls it with the machine's lock held.
  for (const SimVolume& v : volumes_)
    for (const std::u16string& mp : v.mountPoints) {
      // Three units, as in "D:\", name only a root, so there is no folder to make.
      if (mp.size() < 4)
        continue;
      // A letter that leads to no volume yet is passed over; the next AddVolume tries it again.
      LetterTarget host = LetterOf(mp[0]);
      if (host.kind != LetterTarget::Kind::Volume)
        continue;
      std::string dir = VolumeDir(host.volume);
      bool plain = true;
      // Dropping the first two units removes "D:", so "D:\mnt\data\" becomes "/mnt/data" under the
      // host folder of the volume that holds D.
      for (const std::u16string& part : SplitPath(mp.substr(2))) {
        // A ".", a ".." or a slash inside a part would mean something else to the host's file
        // system and could lead out of the volume's folder. One such part drops the whole mount
        // point.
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

// Returns a copy taken under the lock, so changing the result does not change the machine.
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

Result<std::vector<std::u16string>> SimStorage::ListVolumes() {
  machine_.Record("ListVolumes", {});
  if (WinError e = machine_.Failing("ListVolumes"))
    return lwp::Fail(e);
  std::lock_guard lock(machine_.mu_);
  std::vector<std::u16string> names;
  for (const SimVolume& v : machine_.volumes_)
    if (v.listed)
      names.push_back(VolumeGuidPath(v.guid));
  // An empty walk is a failure, so a successful answer holds at least one volume.
  if (names.empty())
    return lwp::Fail(kNoMoreFiles);
  return names;
}

Result<uint64_t> SimStorage::GetDiskFreeSpaceEx(const std::u16string& root) {
  machine_.Record("GetDiskFreeSpaceEx", {Utf8(root)});
  if (WinError e = machine_.Failing("GetDiskFreeSpaceEx"))
    return lwp::Fail(e);
  std::lock_guard lock(machine_.mu_);
  WinError error = 0;
  // A negative index means the root leads to no volume, and `error` then holds the reason.
  int v = machine_.VolumeOfRoot(root, &error);
  if (v < 0)
    return lwp::Fail(error);
  // The volume's own failure is looked up after the machine-wide one, so the call can fail for one
  // volume and still work for the others.
  if (auto it = machine_.volumes_[v].failing.find("GetDiskFreeSpaceEx");
      it != machine_.volumes_[v].failing.end())
    return lwp::Fail(it->second);
  return machine_.volumes_[v].freeBytes;
}

Result<VolumeInformation> SimStorage::GetVolumeInformation(const std::u16string& root) {
  machine_.Record("GetVolumeInformation", {Utf8(root)});
  if (WinError e = machine_.Failing("GetVolumeInformation"))
    return lwp::Fail(e);
  std::lock_guard lock(machine_.mu_);
  if (root.empty() || root.back() != u'\\')
    return lwp::Fail(simerr::ERROR_INVALID_NAME_);
  SimMachine::Location loc = machine_.Resolve(root);
  // The checks run from coarse to fine: a path that is no file location gives its own error, a
  // missing one path not found, and parts left after the volume's root mean a folder inside it,
  // which is refused as not a root.
  if (loc.kind != SimMachine::Location::Kind::File || !loc.exists)
    return lwp::Fail(loc.kind == SimMachine::Location::Kind::File ? win::ERROR_PATH_NOT_FOUND_
                                                                  : loc.error);
  if (!loc.parts.empty())
    return lwp::Fail(kDirNotRoot);
  const SimVolume& v = machine_.volumes_[loc.volume];
  if (auto it = v.failing.find("GetVolumeInformation"); it != v.failing.end())
    return lwp::Fail(it->second);
  return VolumeInformation{v.label, v.fileSystem, v.serial};
}

Result<std::vector<std::u16string>> SimStorage::GetVolumePathNamesForVolumeName(
    const std::u16string& volumeName, uint32_t room) {
  machine_.Record("GetVolumePathNamesForVolumeName", {Utf8(volumeName), std::to_string(room)});
  if (WinError e = machine_.Failing("GetVolumePathNamesForVolumeName"))
    return lwp::Fail(e);
  std::lock_guard lock(machine_.mu_);
  if (volumeName.empty() || volumeName.back() != u'\\')
    return lwp::Fail(simerr::ERROR_INVALID_NAME_);
  int index = machine_.VolumeByName(volumeName);
  if (index < 0)
    return lwp::Fail(win::ERROR_FILE_NOT_FOUND_);
  const SimVolume& v = machine_.volumes_[index];
  if (auto it = v.failing.find("GetVolumePathNamesForVolumeName"); it != v.failing.end())
    return lwp::Fail(it->second);
  std::vector<std::u16string> paths;
  if (v.letter)
    paths.push_back(std::u16string{v.letter, u':', u'\\'});
  // Works on a copy, so the backslash added here does not reach the machine's record.
  for (std::u16string mp : v.mountPoints) {
    if (mp.back() != u'\\')
      mp.push_back(u'\\');
    paths.push_back(mp);
  }
  // Counts the buffer Windows would fill: each path with its NUL, and one more NUL to end the
  // list. "C:\" and "D:\mnt\data\" need 4 + 13 + 1 = 18 units, so a room of 17 fails.
  size_t needed = 1;
  for (const auto& p : paths) needed += p.size() + 1;
  if (needed > room)
    return lwp::Fail(win::ERROR_MORE_DATA_);
  return paths;
}

uint32_t SimStorage::GetDriveType(const std::u16string& root) {
  machine_.Record("GetDriveType", {Utf8(root)});
  std::lock_guard lock(machine_.mu_);
  // Letter roots are answered from the letter table, which also covers letters with no volume
  // behind them, such as a CD-ROM drive.
  if (IsLetterRoot(root)) {
    SimMachine::LetterTarget t = machine_.LetterOf(root[0]);
    return t.kind == SimMachine::LetterTarget::Kind::None ? win::DRIVE_NO_ROOT_DIR_ : t.driveType;
  }
  if (root.empty() || root.back() != u'\\')
    return win::DRIVE_NO_ROOT_DIR_;
  SimMachine::Location loc = machine_.Resolve(root);
  // A folder that exists inside a volume is still not a root, so it gets the same answer as a
  // missing path.
  if (loc.kind != SimMachine::Location::Kind::File || !loc.exists || !loc.parts.empty())
    return win::DRIVE_NO_ROOT_DIR_;
  const SimVolume& v = machine_.volumes_[loc.volume];
  // A type set on the volume wins over what its disks say. Without one, a single removable disk
  // among its extents makes it removable; extents whose disk is not found are skipped, and a
  // volume with no extents counts as fixed.
  if (v.driveType)
    return v.driveType;
  for (const SimExtentRef& e : v.extents)
    if (const SimDisk* d = machine_.FindDisk(e.disk); d && d->removableMedia)
      return win::DRIVE_REMOVABLE_;
  return win::DRIVE_FIXED_;
}

Result<std::vector<std::u16string>> SimStorage::GetLogicalDriveStrings(uint32_t room) {
  machine_.Record("GetLogicalDriveStrings", {std::to_string(room)});
  if (WinError e = machine_.Failing("GetLogicalDriveStrings"))
    return lwp::Fail(e);
  std::lock_guard lock(machine_.mu_);
  std::vector<char16_t> letters;
  for (const SimMachine::LetterTarget& t : machine_.AllLetters()) letters.push_back(t.letter);
  // Compares the folded letters, so a lowercase letter sorts among the capitals and not after
  // them.
  std::sort(letters.begin(), letters.end(),
            [](char16_t a, char16_t b) { return FoldUpper(a) < FoldUpper(b); });
  if (letters.empty())
    return lwp::Fail(kGenericFailure);  // no letters: GetLogicalDriveStringsW answers 0
  // Each root takes four units with its NUL, and the list ends with one more: three letters need
  // 13.
  if (4 * letters.size() + 1 > room)
    return lwp::Fail(win::ERROR_INSUFFICIENT_BUFFER_);
  std::vector<std::u16string> roots;
  for (char16_t l : letters) roots.push_back(std::u16string{l, u':', u'\\'});
  return roots;
}

Result<> SimStorage::DefineDosDevice(uint32_t flags, const std::u16string& deviceName,
                                     const std::u16string& targetPath) {
  machine_.Record("DefineDosDevice", {Hex32(flags), Utf8(deviceName), Utf8(targetPath)});
  if (WinError e = machine_.Failing("DefineDosDevice"))
    return lwp::Fail(e);
  std::lock_guard lock(machine_.mu_);
  // The name is a letter and a colon without a backslash, unlike the roots the other calls take.
  if (deviceName.size() != 2 || !IsLetter(deviceName[0]) || deviceName[1] != u':')
    return lwp::Fail(win::ERROR_INVALID_PARAMETER_);
  char16_t letter = deviceName[0];
  if (flags & win::DDD_REMOVE_DEFINITION_) {
    // Looks only at letters defined through this call, so a volume's own letter cannot be removed
    // and answers file not found. One call removes the first match only.
    for (auto it = machine_.dosDevices_.begin(); it != machine_.dosDevices_.end(); ++it) {
      if (FoldUpper(it->letter) != FoldUpper(letter))
        continue;
      // The target is compared only when the exact match flag is set and a target is given;
      // otherwise the letter alone decides.
      if ((flags & win::DDD_EXACT_MATCH_ON_REMOVE_) && !targetPath.empty() &&
          !SameName(it->target, targetPath))
        continue;
      // Erasing invalidates the iterator, so the loop must be left at once.
      machine_.dosDevices_.erase(it);
      return {};
    }
    return lwp::Fail(win::ERROR_FILE_NOT_FOUND_);
  }
  if (!(flags & win::DDD_RAW_TARGET_PATH_))
    return lwp::Fail(win::ERROR_INVALID_PARAMETER_);
  // A letter already in use is refused, whatever kind of target it has.
  if (machine_.LetterOf(letter).kind != SimMachine::LetterTarget::Kind::None)
    return lwp::Fail(win::ERROR_ALREADY_EXISTS_);
  SimMachine::DosDevice d;
  d.letter = letter;
  d.target = targetPath;
  // The order matters: the parser fills in the disk and partition that FindPartition then looks
  // up. The entry is stored only after both succeed, so a refused call leaves the letters
  // unchanged.
  if (!ParsePartitionDevice(targetPath, &d.disk, &d.partition) ||
      !machine_.FindPartition(d.disk, d.partition))
    return lwp::Fail(win::ERROR_FILE_NOT_FOUND_);
  machine_.dosDevices_.push_back(d);
  return {};
}

}  // namespace lwp
