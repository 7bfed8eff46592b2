// Owners, access lists and links of the simulated volumes' files and folders.
//
// Every entry has an owner and an access list. What a test or description did not set is
// inherited, as Windows inherits it when the entry is made: from the parent folder's inheritable
// entries, up to the volume's root, whose list is that of a Windows system drive (everyone
// signed in may create folders there and change what they create). The program runs as an
// elevated administrator; its opens are checked against these lists, with the backup and restore
// privileges and the right to take ownership counted as Windows counts them.
//
// A link (a junction on a folder, a symbolic link on a file) is an entry whose name leads to
// another Windows path; path resolution follows it (sim_paths.cpp) unless the caller asks for
// the link itself.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/sim/sim_internal.h"

namespace lwp {

namespace {

constexpr uint32_t kGenericRead = win::GENERIC_READ_, kGenericWrite = win::GENERIC_WRITE_;
constexpr uint32_t kGenericExecute = 0x20000000u;
constexpr uint32_t kFileGenericRead = 0x00120089, kFileGenericWrite = 0x00120116,
                   kFileGenericExecute = 0x001200A0;
constexpr uint32_t kModify = 0x001301BF;
// Rights the backup and restore privileges give an open with backup semantics.
constexpr uint32_t kBackupRights = kFileGenericRead | win::READ_CONTROL_;
constexpr uint32_t kRestoreRights = kFileGenericWrite | win::DELETE_ | win::WRITE_DAC_ |
                                    win::WRITE_OWNER_ | win::FILE_DELETE_CHILD_ |
                                    win::FILE_APPEND_DATA_;

// The elevated administrator the program runs as, and the groups of its token.
const std::u16string kIdentity[] = {kSimProgramUserSid, kSidAdministrators, kSidUsers,
                                    kSidAuthenticatedUsers, kSidEveryone};

bool InIdentity(const std::u16string& sid) {
  return std::find(std::begin(kIdentity), std::end(kIdentity), sid) != std::end(kIdentity);
}

uint32_t MapGeneric(uint32_t mask) {
  uint32_t out = mask & ~(kGenericRead | kGenericWrite | kGenericExecute | win::GENERIC_ALL_);
  if (mask & kGenericRead)
    out |= kFileGenericRead;
  if (mask & kGenericWrite)
    out |= kFileGenericWrite;
  if (mask & kGenericExecute)
    out |= kFileGenericExecute;
  if (mask & win::GENERIC_ALL_)
    out |= win::FILE_ALL_ACCESS_;
  return out;
}

// The entries a child inherits from its folder's list, as Windows makes them at creation.
std::vector<AccessEntry> InheritedFrom(const std::vector<AccessEntry>& parent, bool childIsFolder) {
  std::vector<AccessEntry> out;
  for (const AccessEntry& e : parent) {
    bool objects = e.flags & win::OBJECT_INHERIT_ACE_;
    bool containers = e.flags & win::CONTAINER_INHERIT_ACE_;
    AccessEntry child = e;
    if (childIsFolder && containers) {
      child.flags = uint8_t((e.flags & (win::OBJECT_INHERIT_ACE_ | win::CONTAINER_INHERIT_ACE_)) |
                            win::INHERITED_ACE_);
    } else if (childIsFolder && objects) {
      // Passes through the folder to its files without applying to the folder itself.
      child.flags =
          uint8_t(win::OBJECT_INHERIT_ACE_ | win::INHERIT_ONLY_ACE_ | win::INHERITED_ACE_);
    } else if (!childIsFolder && objects) {
      child.flags = win::INHERITED_ACE_;
    } else {
      continue;
    }
    out.push_back(child);
  }
  return out;
}

bool IsDirectoryHost(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

FileSecurity SimRootSecurity() {
  constexpr uint8_t all = win::OBJECT_INHERIT_ACE_ | win::CONTAINER_INHERIT_ACE_;
  FileSecurity root;
  root.owner = kSidSystem;
  root.protectedList = true;
  root.entries = {
      {kSidAdministrators, true, win::FILE_ALL_ACCESS_, all},
      {kSidSystem, true, win::FILE_ALL_ACCESS_, all},
      {kSidUsers, true, win::FILE_GENERIC_READ_EXECUTE_, all},
      // Whatever a signed-in user creates below the root, every signed-in user may change.
      {kSidAuthenticatedUsers, true, kModify, uint8_t(all | win::INHERIT_ONLY_ACE_)},
      {kSidAuthenticatedUsers, true, win::FILE_APPEND_DATA_, 0},
  };
  return root;
}

FileSecurity SimMachine::SecurityAt(const std::string& host, int volume) const {
  // A file of several names has one owner and list, as it was when its first name was made.
  if (const FileMeta* shared = SharedMetaOf(host); shared && shared->security)
    return *shared->security;
  const std::string root = VolumeDir(volume);
  auto it = meta_.find(host);
  const std::optional<FileSecurity>* own =
      it != meta_.end() && it->second.security ? &it->second.security : nullptr;
  if (host.size() <= root.size())
    return own ? **own : SimRootSecurity();

  FileSecurity out;
  out.owner = kSidAdministrators;  // the owner of what an elevated administrator makes
  if (own) {
    const FileSecurity& given = **own;
    if (!given.owner.empty())
      out.owner = given.owner;
    out.protectedList = given.protectedList;
    // No list at all is the whole answer: nothing inherited joins it.
    if (given.nullList) {
      out.nullList = true;
      return out;
    }
    for (const AccessEntry& e : given.entries)
      if (!(e.flags & win::INHERITED_ACE_))
        out.entries.push_back(e);
    if (given.protectedList)
      return out;
  }
  std::string parent = std::filesystem::path(host).parent_path().string();
  std::vector<AccessEntry> inherited =
      InheritedFrom(SecurityAt(parent, volume).entries, IsDirectoryHost(host));
  out.entries.insert(out.entries.end(), inherited.begin(), inherited.end());
  return out;
}

uint32_t SimMachine::FileRightsGranted(const FileSecurity& security, bool backupSemantics) const {
  // Without a list, no entry stands in anyone's way.
  uint32_t granted = security.nullList ? win::FILE_ALL_ACCESS_ : 0, denied = 0;
  for (const AccessEntry& e : security.entries) {
    if ((e.flags & win::INHERIT_ONLY_ACE_) || !InIdentity(e.sid))
      continue;
    uint32_t mask = MapGeneric(e.mask);
    if (e.allow)
      granted |= mask & ~denied;
    else
      denied |= mask & ~granted;
  }
  if (InIdentity(security.owner))
    granted |= win::READ_CONTROL_ | win::WRITE_DAC_;
  if (PrivilegeEnabled(u"SeTakeOwnershipPrivilege"))
    granted |= win::WRITE_OWNER_;
  if (backupSemantics && PrivilegeEnabled(u"SeBackupPrivilege"))
    granted |= kBackupRights;
  if (backupSemantics && PrivilegeEnabled(u"SeRestorePrivilege"))
    granted |= kRestoreRights;
  return granted;
}

bool SimMachine::AccessAllowed(const std::string& host, int volume, uint32_t desired,
                               bool backupSemantics) const {
  uint32_t wanted = MapGeneric(desired) & ~(win::SYNCHRONIZE_ | kMaximumAllowed);
  uint32_t granted = FileRightsGranted(SecurityAt(host, volume), backupSemantics);
  return (wanted & ~granted) == 0;
}

const std::u16string* SimMachine::LinkTargetOf(const std::string& host) const {
  auto it = meta_.find(host);
  if (it == meta_.end() || it->second.linkTarget.empty())
    return nullptr;
  return &it->second.linkTarget;
}

// --- set-up -------------------------------------------------------------------------------------

bool SimMachine::PutSecurity(const std::u16string& path, const FileSecurity& security) {
  std::lock_guard lock(mu_);
  Location loc = ResolveStored(path, false);
  if (loc.kind != Location::Kind::File || !loc.exists)
    return false;
  FileMeta& meta = MetaOf(loc.host, loc.directory);
  meta.security = security;
  return true;
}

std::optional<FileSecurity> SimMachine::SecurityOf(const std::u16string& path) const {
  std::lock_guard lock(mu_);
  Location loc = ResolveStored(path, false);
  if (loc.kind != Location::Kind::File || !loc.exists)
    return std::nullopt;
  return SecurityAt(loc.host, loc.volume);
}

bool SimMachine::PutLink(const std::u16string& path, const std::u16string& target, bool folder) {
  std::lock_guard lock(mu_);
  Location loc = ResolveStored(path, false);
  if (loc.kind != Location::Kind::File || loc.parts.empty() || loc.exists)
    return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(loc.host).parent_path(), ec);
  if (folder) {
    fs::create_directory(loc.host, ec);
  } else {
    std::ofstream(loc.host, std::ios::binary);
  }
  if (!fs::exists(loc.host, ec))
    return false;
  MetaOf(loc.host, folder).linkTarget = target;
  return true;
}

SimMachine::FileMeta& SimMachine::MetaOf(const std::string& host, bool directory) {
  if (FileMeta* shared = SharedMetaOf(host))
    return *shared;
  auto [it, made] = meta_.try_emplace(host);
  if (made && directory)
    it->second.attributes = 0;  // a folder carries no archive bit of its own
  return it->second;
}

bool SimMachine::UserMayWrite(const std::u16string& path, const std::u16string& sid) const {
  std::optional<FileSecurity> security = SecurityOf(path);
  if (!security)
    return false;
  const std::u16string groups[] = {sid, kSidUsers, kSidAuthenticatedUsers, kSidEveryone,
                                   kSidCreatorOwner};
  constexpr uint32_t kChanges = win::FILE_WRITE_DATA_ | win::FILE_APPEND_DATA_ |
                                win::FILE_DELETE_CHILD_ | win::DELETE_ | win::WRITE_DAC_ |
                                win::WRITE_OWNER_;
  if (security->owner == sid || security->nullList)
    return true;  // an owner can always rewrite the list; without one, anyone may do anything
  for (const AccessEntry& e : security->entries) {
    if (!e.allow || (e.flags & win::INHERIT_ONLY_ACE_))
      continue;
    if (std::find(std::begin(groups), std::end(groups), e.sid) != std::end(groups) &&
        (MapGeneric(e.mask) & kChanges))
      return true;
  }
  return false;
}

}  // namespace lwp
