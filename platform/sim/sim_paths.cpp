// Turning Windows paths into the machine's volumes, devices and host files, looking names up
// component by component without regard to case, as NTFS and FAT do.
#include <dirent.h>
#include <sys/stat.h>

#include "platform/sim/sim_internal.h"
#include "text/wide.h"

namespace lwp {

namespace {

// Resolves a Windows path to a disk, a volume or a host file, or to an error code. ResolveIn does
// the work behind Resolve and ResolveStored: it applies the WOW64 view if asked, reads the prefix,
// turns a letter or volume GUID into an index in volumes_, moves into the deepest matching mount
// point, then walks the host directories part by part. A link restarts the whole resolution from
// its target. AllLetters rebuilds the letter table at each lookup, so changes to volumes_,
// dosDevices_ and extraLetters_ show at once. None of these methods takes the lock; CreateProcess,
// for one, holds mu_ around Resolve.
bool IsLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool StartsWithIgnoreCase(const std::u16string& text, const std::u16string& prefix) {
  return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

bool ValidName(const std::u16string& part) {
  for (char16_t c : part)
    if (c < 32 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' ||
        c == u'*' || c == u'/')
      return false;
  return true;
}

// Follows host symbolic links, as stat does; a path that cannot be read counts as no directory.
bool IsDirectory(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `dir` whose name equals `name` ignoring case, or "".
std::string FindEntry(const std::string& dir, const std::u16string& name) {
  DIR* d = opendir(dir.c_str());
  // A directory that cannot be opened looks the same to the caller as one without the entry.
  if (!d)
    return {};
  std::string exact = Utf8(name), found;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..")
      continue;
    // The host may hold names that differ only in case. An exact spelling ends the search and
    // wins; without one, the last match that readdir returns is kept.
    if (entry == exact || SameName(FromUtf8(entry), name)) {
      found = entry;
      if (entry == exact)
        break;
    }
  }
  closedir(d);
  return found;
}

// Splits a path under a root into its parts; `normalize` applies the Win32 rules ('/' is a
// separator, "." and ".." are resolved), which the \\?\ form skips.
bool PathParts(const std::u16string& rest, bool normalize, std::vector<std::u16string>* parts) {
  // With normalize, \a\..\b/c gives the parts b and c.
  std::u16string text = rest;
  if (normalize)
    for (char16_t& c : text)
      if (c == u'/')
        c = u'\\';
  for (const std::u16string& part : SplitPath(text)) {
    if (normalize && part == u".")
      continue;
    if (normalize && part == u"..") {
      // At the root ".." is dropped, so a path cannot climb out of its volume's directory.
      if (!parts->empty())
        parts->pop_back();
      continue;
    }
    // Without normalisation "." and ".." are names, which no file system accepts.
    if (!ValidName(part) || part == u"." || part == u"..")
      return false;
    parts->push_back(part);
  }
  return true;
}

// Windows gives up on a name after this many links in a row.
constexpr int kMaxLinkDepth = 31;

}  // namespace

std::string SimMachine::VolumeDir(int volume) const {
  // The number is the volume's index in volumes_, so volume 2 lives in root_/volume2 and
  // reordering volumes_ would swap their contents.
  return root_ + "/volume" + std::to_string(volume);
}

const SimDisk* SimMachine::FindDisk(uint32_t number) const {
  for (const SimDisk& d : disks_)
    if (d.number == number)
      return &d;
  return nullptr;
}

const SimPartition* SimMachine::FindPartition(uint32_t disk, uint32_t partition) const {
  const SimDisk* d = FindDisk(disk);
  // Partition 0 is refused, and an entry of length 0 below counts as an unused slot, not a
  // partition.
  if (!d || partition == 0)
    return nullptr;
  for (const SimPartition& p : d->partitions)
    if (p.number == partition && p.length > 0)
      return &p;
  return nullptr;
}

// Gives the index of the first volume with an extent on the partition, or -1, which AllLetters
// takes to mean a raw partition.
int SimMachine::VolumeOfPartition(uint32_t disk, uint32_t partition) const {
  for (size_t i = 0; i < volumes_.size(); ++i)
    for (const SimExtentRef& e : volumes_[i].extents)
      if (e.disk == disk && e.partition == partition)
        return int(i);
  return -1;
}

int SimMachine::VolumeByName(const std::u16string& guidPath) const {
  std::u16string name = guidPath;
  // Adds the closing backslash if it is missing, so that both spellings of a volume name compare
  // alike; ResolveIn passes the name without it.
  if (!name.empty() && name.back() != u'\\')
    name.push_back(u'\\');
  for (size_t i = 0; i < volumes_.size(); ++i)
    if (SameName(VolumeGuidPath(volumes_[i].guid), name))
      return int(i);
  return -1;
}

// The order of the three groups matters: LetterOf takes the first match, so a volume's own letter
// hides a DOS device with the same letter, and both hide an extra letter.
std::vector<SimMachine::LetterTarget> SimMachine::AllLetters() const {
  std::vector<LetterTarget> out;
  // A drive type set on the volume wins; otherwise one extent on a removable disk is enough to
  // make the whole volume removable.
  auto volumeType = [&](int v) -> uint32_t {
    const SimVolume& vol = volumes_[v];
    if (vol.driveType)
      return vol.driveType;
    for (const SimExtentRef& e : vol.extents)
      if (const SimDisk* d = FindDisk(e.disk); d && d->removableMedia)
        return win::DRIVE_REMOVABLE_;
    return win::DRIVE_FIXED_;
  };
  for (size_t i = 0; i < volumes_.size(); ++i) {
    if (!volumes_[i].letter)
      continue;
    LetterTarget t;
    t.kind = LetterTarget::Kind::Volume;
    t.letter = volumes_[i].letter;
    t.volume = int(i);
    t.driveType = volumeType(int(i));
    out.push_back(t);
  }
  for (const DosDevice& d : dosDevices_) {
    LetterTarget t;
    t.letter = d.letter;
    t.dosDevice = true;
    t.disk = d.disk;
    t.partition = d.partition;
    t.volume = VolumeOfPartition(d.disk, d.partition);
    // A DOS device over a partition that holds a known volume acts as that volume's letter.
    // Otherwise the letter exists, but ResolveIn refuses file paths on it with
    // ERROR_UNRECOGNIZED_VOLUME_.
    t.kind = t.volume >= 0 ? LetterTarget::Kind::Volume : LetterTarget::Kind::RawPartition;
    if (t.volume >= 0) {
      t.driveType = volumeType(t.volume);
    } else {
      const SimDisk* disk = FindDisk(d.disk);
      t.driveType = disk && disk->removableMedia ? win::DRIVE_REMOVABLE_ : win::DRIVE_FIXED_;
    }
    out.push_back(t);
  }
  for (const SimDriveLetter& l : extraLetters_) {
    LetterTarget t;
    t.kind = LetterTarget::Kind::Other;
    t.letter = l.letter;
    t.driveType = l.driveType;
    out.push_back(t);
  }
  return out;
}

SimMachine::LetterTarget SimMachine::LetterOf(char16_t letter) const {
  if (!IsLetter(letter))
    return {};
  // Both sides are folded, so c and C find the same target. With no match the default target is
  // returned, which ResolveIn reads as Kind::None.
  for (const LetterTarget& t : AllLetters())
    if (FoldUpper(t.letter) == FoldUpper(letter))
      return t;
  return {};
}

// What WOW64 does to the paths of a 32-bit process: the running Windows' System32 folder (and
// everything in it) is SysWOW64, and the alias Sysnative is the real System32. Only that one
// folder is redirected, whatever the case of its name; other Windows installations are not.
std::u16string SimMachine::RedirectForWow64(const std::u16string& path) const {
  if (nativeMachine_ == win::IMAGE_FILE_MACHINE_I386_)
    return path;
  std::u16string prefix = windowsDirectory_;
  if (!prefix.empty() && prefix.back() == u'\\')
    prefix.pop_back();
  // With C:\Windows as the Windows directory, C:\Windows\system32\a.dll becomes
  // C:\Windows\SysWOW64\a.dll. The first match returns at once, so the System32 that Sysnative
  // yields is not redirected again.
  prefix.push_back(u'\\');
  for (const auto& [from, to] :
       {std::pair<std::u16string, std::u16string>{u"System32", u"SysWOW64"},
        {u"Sysnative", u"System32"}}) {
    const std::u16string folder = prefix + from;
    if (!StartsWithIgnoreCase(path, folder))
      continue;
    // The name has to end here: C:\Windows\System32x shares the prefix but is another folder.
    if (path.size() == folder.size() || path[folder.size()] == u'\\')
      return prefix + to + path.substr(folder.size());
  }
  return path;
}

SimMachine::Location SimMachine::Resolve(const std::u16string& path, bool followLast,
                                         int depth) const {
  return ResolveIn(path, followLast, depth, true);
}

SimMachine::Location SimMachine::ResolveStored(const std::u16string& path, bool followLast) const {
  // Takes the path as it stands, without the WOW64 view. ResolveIn hands the same choice on to
  // link targets.
  return ResolveIn(path, followLast, 0, false);
}

SimMachine::Location SimMachine::ResolveIn(const std::u16string& requested, bool followLast,
                                           int depth, bool wow64View) const {
  const std::u16string path = wow64View ? RedirectForWow64(requested) : requested;
  Location loc;
  // The answer of the early returns below that set no error of their own.
  loc.error = win::ERROR_PATH_NOT_FOUND_;
  bool verbatim = path.rfind(u"\\\\?\\", 0) == 0;
  bool device = path.rfind(u"\\\\.\\", 0) == 0;
  std::u16string rest = path;
  int volume = -1;
  char16_t letter = 0;
  if (verbatim || device) {
    // Both prefixes are four characters long.
    rest = path.substr(4);
    if (device && StartsWithIgnoreCase(rest, u"PhysicalDrive")) {
      // 13 is the length of "PhysicalDrive".
      std::u16string digits = rest.substr(13);
      // One to three digits are accepted, so PhysicalDrive12 gives disk 12. For longer input n may
      // wrap, but number is already false and n is not used.
      bool number = !digits.empty() && digits.size() <= 3;
      uint32_t n = 0;
      for (char16_t c : digits) {
        if (c < u'0' || c > u'9')
          number = false;
        n = n * 10 + (c - u'0');
      }
      if (!number) {
        loc.error = win::ERROR_FILE_NOT_FOUND_;
        return loc;
      }
      // Whether such a disk exists is not checked here; the caller has to look it up.
      loc.kind = Location::Kind::Disk;
      loc.disk = n;
      return loc;
    }
    if (StartsWithIgnoreCase(rest, u"Volume{")) {
      size_t close = rest.find(u'}');
      if (close == std::u16string::npos) {
        loc.error = win::ERROR_INVALID_PARAMETER_;
        return loc;
      }
      volume = VolumeByName(u"\\\\?\\" + rest.substr(0, close + 1));
      if (volume < 0) {
        loc.error = win::ERROR_FILE_NOT_FOUND_;
        return loc;
      }
      rest = rest.substr(close + 1);
      // Nothing after the brace means the volume itself, while a backslash starts a path on its
      // file system, down to the root folder for a lone backslash.
      if (rest.empty()) {
        loc.kind = Location::Kind::Volume;
        loc.volume = volume;
        loc.letter.kind = LetterTarget::Kind::Volume;
        loc.letter.volume = volume;
        return loc;
      }
      if (rest[0] != u'\\') {
        loc.error = win::ERROR_FILE_NOT_FOUND_;
        return loc;
      }
    } else if (rest.size() == 2 && IsLetter(rest[0]) && rest[1] == u':') {
      LetterTarget t = LetterOf(rest[0]);
      if (t.kind == LetterTarget::Kind::None) {
        loc.error = win::ERROR_FILE_NOT_FOUND_;
        return loc;
      }
      // A raw partition also gets Kind::Volume here. Its volume is -1, so callers must check the
      // index before using it and take the disk and partition from loc.letter.
      loc.kind = Location::Kind::Volume;
      loc.volume = t.volume;
      loc.letter = t;
      return loc;
    }
  }
  // Still -1 unless a volume GUID was given, so a letter must follow. Relative and network paths
  // end here with ERROR_PATH_NOT_FOUND_.
  if (volume < 0) {
    if (rest.size() < 2 || !IsLetter(rest[0]) || rest[1] != u':')
      return loc;
    letter = rest[0];
    LetterTarget t = LetterOf(letter);
    switch (t.kind) {
      case LetterTarget::Kind::None:
        return loc;
      case LetterTarget::Kind::RawPartition:
        loc.error = simerr::ERROR_UNRECOGNIZED_VOLUME_;
        return loc;
      case LetterTarget::Kind::Other:
        loc.error =
            t.driveType == win::DRIVE_REMOTE_ ? simerr::ERROR_BAD_NETPATH_ : win::ERROR_NOT_READY_;
        return loc;
      case LetterTarget::Kind::Volume:
        volume = t.volume;
        break;
    }
    rest = rest.substr(2);
  }
  std::vector<std::u16string> parts;
  if (!PathParts(rest, !verbatim, &parts)) {
    loc.error = simerr::ERROR_INVALID_NAME_;
    return loc;
  }
  // A folder mount point below the letter's root leads into another volume.
  if (letter) {
    // The deepest mount point wins. With C:\mnt and C:\mnt\data both mounted, C:\mnt\data\x raises
    // best to 2 and leaves the part x in the second volume. Among equally deep ones the first
    // stays.
    size_t best = 0;
    for (size_t v = 0; v < volumes_.size(); ++v) {
      for (const std::u16string& mp : volumes_[v].mountPoints) {
        if (mp.size() < 3 || FoldUpper(mp[0]) != FoldUpper(letter))
          continue;
        std::vector<std::u16string> mpParts = SplitPath(mp.substr(2));
        if (mpParts.empty() || mpParts.size() > parts.size() || mpParts.size() <= best)
          continue;
        bool prefix = true;
        for (size_t i = 0; i < mpParts.size() && prefix; ++i)
          prefix = SameName(mpParts[i], parts[i]);
        if (!prefix)
          continue;
        best = mpParts.size();
        volume = int(v);
      }
    }
    // The remaining parts are relative to the mounted volume; with best at 0 nothing is removed.
    parts.erase(parts.begin(), parts.begin() + best);
  }
  if (volumes_[volume].fileSystem.empty()) {
    loc.error = simerr::ERROR_UNRECOGNIZED_VOLUME_;
    return loc;
  }
  loc.kind = Location::Kind::File;
  loc.volume = volume;
  loc.parts = parts;
  loc.host = VolumeDir(volume);
  // Counts the leading parts that exist on the host, while folder tells whether the last place
  // searched was a directory. The results below depend on both.
  size_t found = 0;
  bool folder = true;
  for (; found < parts.size(); ++found) {
    folder = IsDirectory(loc.host);
    if (!folder)
      break;
    std::string entry = FindEntry(loc.host, parts[found]);
    if (entry.empty())
      break;
    loc.host += "/" + entry;
    // A link leads on from its target, with the rest of the path after it.
    if (const std::u16string* target = LinkTargetOf(loc.host)) {
      bool last = found + 1 == parts.size();
      // Without followLast the link itself is the answer, and it counts as found. A link in the
      // middle of a path is followed regardless.
      if (last && !followLast) {
        loc.link = true;
        continue;
      }
      // depth counts the links already followed: 31 are followed and the next is refused, which
      // also ends a loop of links. The fresh Location drops the volume and host already filled in.
      if (depth >= kMaxLinkDepth) {
        Location refused;
        refused.error = simerr::ERROR_CANT_RESOLVE_FILENAME_;
        return refused;
      }
      // With C:\l leading to D:\t, the path C:\l\a\b goes on as D:\t\a\b. The joined path is
      // resolved from the start, so the target needs its own letter or volume name.
      std::u16string next = *target;
      for (size_t i = found + 1; i < parts.size(); ++i) next += u"\\" + parts[i];
      return ResolveIn(next, followLast, depth + 1, wow64View);
    }
  }
  // Missing parts keep the spelling asked for, so host names the place where a new file would go.
  for (size_t i = found; i < parts.size(); ++i) loc.host += "/" + Utf8(parts[i]);
  loc.exists = found == parts.size();
  loc.directory = loc.exists && IsDirectory(loc.host);
  if (parts.empty()) {
    loc.parentExists = false;
  } else if (loc.exists) {
    loc.parentExists = true;
  } else {
    // True when just the last part is missing. For \a\b\new.txt with \a\b present, found is 2 of 3
    // parts; with b missing too, found is 1 and the parent does not exist.
    loc.parentExists = found + 1 == parts.size() && folder;
  }
  return loc;
}

int SimMachine::VolumeOfRoot(const std::u16string& root, WinError* error) const {
  Location loc = Resolve(root);
  if (loc.kind == Location::Kind::Bad) {
    *error = loc.error;
    return -1;
  }
  // Accepts any existing folder, not just a root, and gives the volume reached after mount points
  // and links. A disk or volume device is refused.
  if (loc.kind != Location::Kind::File || !loc.exists || !loc.directory) {
    *error = win::ERROR_PATH_NOT_FOUND_;
    return -1;
  }
  return loc.volume;
}

}  // namespace lwp
