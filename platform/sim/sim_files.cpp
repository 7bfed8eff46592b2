// Files of the simulated volumes: CreateFile with its dispositions and share modes, attributes
// kept beside the files, copy, move and delete with the refusals Windows makes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/sim/sim_internal.h"

namespace lwp {

namespace fs = std::filesystem;

namespace {
// Carries out Windows file calls on host files that stand for the simulated volumes. A path is
// resolved to a Location, checked for attributes, share modes, access and space, and then the host
// file is opened, made, copied, renamed or removed. What the host does not hold, such as Windows
// attributes, owners and version data, is kept in meta_ by host path and has to follow the file.
// An open file has an OpenEntry in openFiles_, which ShareAllows reads and the handle's destructor
// removes. mu_ guards this state; Close holds it while calling GiveSpace, which takes it again, so
// it must be recursive.
constexpr uint32_t kKeptAttributes = win::FILE_ATTRIBUTE_READONLY_ | win::FILE_ATTRIBUTE_HIDDEN_ |
                                     win::FILE_ATTRIBUTE_SYSTEM_ | 0x20 /* ARCHIVE */ |
                                     0x100 /* TEMPORARY */ | 0x1000 /* OFFLINE */ |
                                     0x2000 /* NOT_CONTENT_INDEXED */;

// Tells a missing last part from a missing folder on the way, which are different errors in
// Windows. Use it for locations of kind File only, since the others carry their own loc.error.
WinError Missing(const SimMachine::Location& loc) {
  return loc.parentExists ? win::ERROR_FILE_NOT_FOUND_ : win::ERROR_PATH_NOT_FOUND_;
}
}  // namespace

// --- open files ---------------------------------------------------------------------------------

class SimMachine::FileHandle : public Handle {
 public:
  // Takes over both fd and entry: the destructor closes the one and has the machine drop the
  // other, so no second handle may share them.
  FileHandle(SimMachine* machine, OpenEntry* entry, int fd, uint32_t access, int volume)
      : machine_(machine),
        entry_(entry),
        fd_(fd),
        access_(access),
        read_(WantsRead(access)),
        write_(WantsWrite(access)),
        volume_(volume) {}
  ~FileHandle() override {
    ::close(fd_);
    // Frees the entry, so entry_ is dead afterwards, and may delete the host file if the entry was
    // marked for it. Close takes mu_ itself.
    machine_->Close(entry_);
  }

  Result<uint32_t> ReadInto(uint8_t* buffer, uint32_t count) override {
    machine_->Record("Handle.Read", {path_, std::to_string(count)});
    if (WinError e = machine_->FailingThisCall())
      return Refuse(e);
    // A folder can be opened but has no bytes to read. With read access that is an invalid
    // function; without it, any handle is denied.
    if (!read_ || directory_)
      return Refuse(read_ ? win::ERROR_INVALID_FUNCTION_ : win::ERROR_ACCESS_DENIED_);
    uint32_t done = 0;
    // pread may return less than asked, so the loop runs until count is reached or the file ends.
    // It leaves the descriptor's own offset alone, which makes position_ the only file pointer.
    while (done < count) {
      ssize_t n = ::pread(fd_, buffer + done, count - done, position_ + done);
      if (n < 0)
        return Refuse(win::ERROR_INVALID_FUNCTION_);
      if (n == 0)
        break;
      done += uint32_t(n);
    }
    // Moves by what was read. An error returns earlier and leaves the position as it was.
    position_ += done;
    return done;
  }

  Result<std::unique_ptr<Handle>> Reopen(uint32_t access, uint32_t share) override {
    machine_->Record("Handle.Reopen", {path_, Hex32(access), Hex32(share)});
    if (WinError e = machine_->FailingThisCall())
      return Refuse(e);
    std::lock_guard lock(machine_->mu_);
    WinError error = 0;
    // This handle's own entry is still in openFiles_, so the new access and share mode must also
    // agree with the ones it was opened with.
    if (!machine_->ShareAllows(entry_->host, access, share, &error))
      return Refuse(error);
    if (!machine_->AccessAllowed(entry_->host, volume_, access, false))
      return Refuse(win::ERROR_ACCESS_DENIED_);
    // The very file this handle has open, even if renamed or replaced since.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // A folder opens read-only on the host whatever access was asked for; the access itself lives
    // in the entry.
    int flags = directory_ ? O_RDONLY | O_DIRECTORY : WantsWrite(access) ? O_RDWR : O_RDONLY;
    int fd = ::open(self.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
      return Refuse(win::ERROR_ACCESS_DENIED_);
    // Added only after the host open has worked, so a failure leaves no entry behind that would
    // block later opens.
    OpenEntry* entry = machine_->AddOpenEntry(entry_->host, access, share);
    auto again = std::make_unique<FileHandle>(machine_, entry, fd, access, volume_);
    // The position is not carried over: the new handle has its own file pointer, starting at 0.
    again->directory_ = directory_;
    again->path_ = path_;
    return std::unique_ptr<Handle>(std::move(again));
  }

  Result<uint32_t> Write(const uint8_t* data, uint32_t count) override {
    machine_->Record("Handle.Write", {path_, std::to_string(count)});
    if (WinError e = machine_->FailingThisCall())
      return Refuse(e);
    if (!write_ || directory_)
      return Refuse(win::ERROR_ACCESS_DENIED_);
    // Growing the file takes the volume's free space; past it the write fails whole.
    struct stat st;
    if (fstat(fd_, &st) != 0)
      return Refuse(win::ERROR_INVALID_FUNCTION_);
    // Only bytes past the present end cost space. Writing 30 bytes at position 90 of a 100-byte
    // file ends at 120 and takes 20; a write that starts beyond the end pays for the gap as well.
    int64_t end = position_ + int64_t(count);
    if (end > st.st_size && !machine_->TakeSpace(volume_, uint64_t(end - st.st_size)))
      return Refuse(win::ERROR_DISK_FULL_);
    // Called before the first pwrite, while the descriptor still gives the old contents. The inode
    // and the descriptor identify the file even if its name has changed since the open.
    machine_->NoteDataChange(uint64_t(st.st_ino), "/proc/self/fd/" + std::to_string(fd_), volume_);
    uint32_t done = 0;
    while (done < count) {
      ssize_t n = ::pwrite(fd_, data + done, count - done, position_ + done);
      if (n <= 0)
        return Refuse(win::ERROR_INVALID_FUNCTION_);  // the host disk is full
      done += uint32_t(n);
    }
    position_ += done;
    return done;
  }

  Result<> SeekFromStart(int64_t offset) override {
    machine_->Record("Handle.SeekFromStart", {path_, std::to_string(offset)});
    if (WinError e = machine_->FailingThisCall())
      return Refuse(e);
    // A position past the end is accepted; a write there extends the file.
    if (offset < 0)
      return Refuse(simerr::ERROR_NEGATIVE_SEEK_);
    position_ = offset;
    return {};
  }

  Result<> SeekToEnd() override {
    machine_->Record("Handle.SeekToEnd", {path_});
    if (WinError e = machine_->FailingThisCall())
      return Refuse(e);
    struct stat st;
    if (fstat(fd_, &st) != 0)
      return Refuse(win::ERROR_INVALID_FUNCTION_);
    // Takes the size as it is now, with what other handles have added. Later growth does not move
    // the position.
    position_ = st.st_size;
    return {};
  }

  Result<uint64_t> Size() override {
    machine_->Record("Handle.Size", {path_});
    if (WinError e = machine_->FailingThisCall())
      return Refuse(e);
    struct stat st;
    if (fstat(fd_, &st) != 0)
      return Refuse(win::ERROR_INVALID_FUNCTION_);
    return uint64_t(st.st_size);
  }

  // Device requests reach the file system of a file handle, which knows none of them.
  Result<StorageDeviceNumber> GetDeviceNumber() override { return Device("GetDeviceNumber"); }
  Result<std::vector<DiskExtent>> GetVolumeDiskExtents(uint32_t) override {
    return Device("GetVolumeDiskExtents");
  }
  Result<FsDeviceInformation> QueryFsDeviceInformation() override {
    // Unlike the requests sent through Device, this one is answered: a plain disk without
    // characteristics, whatever volume holds the file.
    machine_->Record("Handle.QueryFsDeviceInformation", {path_});
    return FsDeviceInformation{win::FILE_DEVICE_DISK_, 0};
  }
  Result<std::vector<uint8_t>> QueryStorageDeviceDescriptor(uint32_t) override {
    return Device("QueryStorageDeviceDescriptor");
  }
  Result<uint64_t> GetDriveGeometryExDiskSize() override { return Device("GetDriveGeometryEx"); }
  Result<uint64_t> GetLengthInfo() override { return Device("GetLengthInfo"); }
  Result<uint64_t> GetPartitionInfoLength() override { return Device("GetPartitionInfo"); }
  Result<uint64_t> GetPartitionInfoExLength() override { return Device("GetPartitionInfoEx"); }
  Result<DiskGeometry> GetDriveGeometry() override { return Device("GetDriveGeometry"); }
  Result<> UpdateProperties() override { return Device("UpdateProperties"); }
  Result<DriveLayoutInformationEx> GetDriveLayoutEx(uint32_t) override {
    return Device("GetDriveLayoutEx");
  }

  Result<uint32_t> Attributes() override {
    machine_->Record("Handle.Attributes", {path_});
    std::lock_guard lock(machine_->mu_);
    // Found by the host path of the open and not through the descriptor, because attributes are
    // kept beside the file.
    return machine_->AttributesOf(entry_->host, directory_);
  }

  Result<uint32_t> LinkCount() override {
    machine_->Record("Handle.LinkCount", {path_});
    if (WinError e = machine_->FailingThisCall())
      return Refuse(e);
    std::lock_guard lock(machine_->mu_);
    // A folder counts as one link, whatever number the host has for it.
    return directory_ ? 1u : machine_->LinkCountOf(entry_->host);
  }

  Result<FileSecurity> GetSecurity() override {
    machine_->Record("Handle.GetSecurity", {path_});
    // Judged by the access this handle was opened with, not by the access list the file has now.
    if (!Granted(win::READ_CONTROL_))
      return Refuse(win::ERROR_ACCESS_DENIED_);
    std::lock_guard lock(machine_->mu_);
    return machine_->SecurityAt(entry_->host, volume_);
  }

  Result<> SetOwner(const std::u16string& sid) override {
    machine_->Record("Handle.SetOwner", {path_, Utf8(sid)});
    if (WinError e = machine_->Failing("SetOwner"))
      return Refuse(e);
    if (!Granted(win::WRITE_OWNER_))
      return Refuse(win::ERROR_ACCESS_DENIED_);
    // The right to write the owner is not enough; the new owner must also be one that the token
    // may assign.
    if (!machine_->MayAssignOwner(sid))
      return Refuse(simerr::ERROR_INVALID_OWNER_);
    std::lock_guard lock(machine_->mu_);
    // Only the owner changes. The rest is read and stored back as it was, except for inherited
    // entries, which Store drops.
    FileSecurity stored = machine_->SecurityAt(entry_->host, volume_);
    stored.owner = sid;
    Store(stored);
    return {};
  }

  Result<> SetAccessList(const FileSecurity& security) override {
    machine_->Record("Handle.SetAccessList", {path_});
    if (WinError e = machine_->Failing("SetAccessList"))
      return Refuse(e);
    if (!Granted(win::WRITE_DAC_))
      return Refuse(win::ERROR_ACCESS_DENIED_);
    std::lock_guard lock(machine_->mu_);
    FileSecurity stored = security;
    // The caller sets the list alone: an owner inside security is replaced by the one the file
    // already has.
    stored.owner = machine_->SecurityAt(entry_->host, volume_).owner;
    Store(stored);
    return {};
  }

  Result<> DeleteOnClose() override {
    machine_->Record("Handle.DeleteOnClose", {path_});
    if (WinError e = machine_->Failing("DeleteOnClose"))
      return Refuse(e);
    // Delete access must have been asked for at the open; it cannot be gained here.
    if (!WantsDelete(access_))
      return Refuse(win::ERROR_ACCESS_DENIED_);
    std::lock_guard lock(machine_->mu_);
    if (machine_->AttributesOf(entry_->host, directory_) & win::FILE_ATTRIBUTE_READONLY_)
      return Refuse(win::ERROR_ACCESS_DENIED_);
    // Only a mark. The file stays until Close finds no other open entry with its host path.
    entry_->deletePending = true;
    return {};
  }

  Result<> Flush() override {
    machine_->Record("Handle.Flush", {path_});
    if (WinError e = machine_->FailingThisCall())
      return Refuse(e);
    if (!write_ || directory_)
      return Refuse(win::ERROR_ACCESS_DENIED_);
    struct stat st;
    if (fstat(fd_, &st) != 0)
      return Refuse(win::ERROR_INVALID_FUNCTION_);
    // Passes the same inode number that Write gives to NoteDataChange, together with the host
    // path.
    machine_->NoteFileFlushed(uint64_t(st.st_ino), entry_->host);
    return {};
  }

  // OpenFile and Reopen mark folder handles before handing them out, as reads, writes and flushes
  // are refused by this flag.
  void SetDirectory() { directory_ = true; }
  // Changes only the path shown in the record of calls. The host path is in the entry and stays.
  void Rename(std::string path) { path_ = std::move(path); }

 private:
  static WinFailure Refuse(WinError error) { return lwp::Fail(error); }
  // The request is recorded under its own name before the refusal, so the record shows that it was
  // tried.
  WinFailure Device(const char* request) {
    machine_->Record((std::string("Handle.") + request).c_str(), {path_});
    return Refuse(win::ERROR_INVALID_FUNCTION_);
  }

  // Keeps the entry's own entries; inherited ones come from its folder whenever asked.
  void Store(FileSecurity security) {
    std::erase_if(security.entries,
                  [](const AccessEntry& e) { return (e.flags & win::INHERITED_ACE_) != 0; });
    machine_->MetaOf(entry_->host, directory_).security = std::move(security);
  }

  bool Granted(uint32_t right) const {
    // An open with all access or maximum allowed holds each right asked for here. Generic read
    // also brings READ_CONTROL, but not the rights to change the owner or the list.
    return (access_ & (right | kGenericAll | kMaximumAllowed)) ||
           (right == win::READ_CONTROL_ && (access_ & win::GENERIC_READ_));
  }

  SimMachine* machine_;
  // Owned by openFiles_ and valid until the destructor calls Close.
  OpenEntry* entry_;
  // Owned by this handle.
  int fd_;
  uint32_t access_;
  bool read_, write_;
  int volume_;
  bool directory_ = false;
  // The path as the caller wrote it, used only in the record of calls.
  std::string path_;
  // The file pointer. It can lie past the end of the file but is never set below 0.
  int64_t position_ = 0;
};

// The entry lives behind a unique_ptr, so the pointer returned stays good while openFiles_ grows
// and shrinks. Takes no lock: the callers hold mu_.
SimMachine::OpenEntry* SimMachine::AddOpenEntry(const std::string& host, uint32_t access,
                                                uint32_t share) {
  auto entry = std::make_unique<OpenEntry>();
  entry->host = host;
  entry->access = access;
  entry->share = share;
  openFiles_.push_back(std::move(entry));
  return openFiles_.back().get();
}

void SimMachine::Close(OpenEntry* entry) {
  std::lock_guard lock(mu_);
  // Copied because the erase below destroys the entry, and the path is needed after it.
  std::string host = entry->host;
  bool pending = false;
  for (auto it = openFiles_.begin(); it != openFiles_.end(); ++it)
    if (it->get() == entry) {
      pending = entry->deletePending;
      openFiles_.erase(it);
      break;
    }
  // An ordinary close ends here. When stop_.off is set, a marked file is left in place as well.
  if (!pending || stop_.off)
    return;
  // The last handle of a file marked for deletion takes it away; until then, others keep it.
  for (const auto& e : openFiles_)
    if (e->host == host) {
      // The mark passes to another open entry of the same file. With handles A, B and C and A
      // marked, closing A marks B, closing B marks C, and closing C removes the file. OpenFile
      // refuses new opens while a mark is there, so the chain comes to an end.
      e->deletePending = true;
      return;
    }
  std::error_code ec;
  // Must be read before the removal. symlink_status does not follow links, so a linked host file
  // counts 0, as does a folder, and neither gives space back.
  uint64_t size = fs::is_regular_file(fs::symlink_status(host, ec)) ? fs::file_size(host, ec) : 0;
  int volume = -1;
  // The volume is the one whose folder holds the path. The added slash keeps a folder from
  // matching another whose name merely begins the same way.
  for (size_t v = 0; v < volumes_.size(); ++v)
    if (host.rfind(VolumeDir(int(v)) + "/", 0) == 0)
      volume = int(v);
  // Noted while the file is still there.
  NoteDelete(host, volume);
  // A folder that is not empty cannot be removed; space and metadata then stay as they are.
  if (fs::remove(host, ec)) {
    for (size_t v = 0; v < volumes_.size(); ++v)
      if (host.rfind(VolumeDir(int(v)) + "/", 0) == 0)
        GiveSpace(int(v), size);
    ForgetMeta(host);
  }
}

// Locks for itself because FileHandle::Write calls it without the lock. CopyFile calls it with the
// lock already held.
bool SimMachine::TakeSpace(int volume, uint64_t bytes) {
  std::lock_guard lock(mu_);
  // An index that names no volume, such as -1, has no limit, so the request is granted and nothing
  // is counted.
  if (volume < 0 || size_t(volume) >= volumes_.size())
    return true;
  uint64_t& free = volumes_[volume].freeBytes;
  // Compared before the subtraction, as the unsigned count would wrap below 0. All or nothing:
  // after a refusal the free space is unchanged and nothing needs undoing.
  if (bytes > free)
    return false;
  free -= bytes;
  return true;
}

void SimMachine::SetFreeBytes(size_t volume, uint64_t bytes) {
  std::lock_guard lock(mu_);
  // An index out of range is ignored.
  if (volume < volumes_.size())
    volumes_[volume].freeBytes = bytes;
}

void SimMachine::GiveSpace(int volume, uint64_t bytes) {
  std::lock_guard lock(mu_);
  if (volume >= 0 && size_t(volume) < volumes_.size())
    volumes_[volume].freeBytes += bytes;
}

// Windows compares a new open with every open of the same file: each side's read, write and
// delete access must be shared by the other side. Opens without data access never conflict.
bool SimMachine::ShareAllows(const std::string& host, uint32_t access, uint32_t share,
                             WinError* error) const {
  // Reads openFiles_ without locking, so the caller must hold mu_. error is written only when
  // false is returned.
  bool r = WantsRead(access), w = WantsWrite(access), d = WantsDelete(access);
  if (!r && !w && !d)
    return true;
  for (const auto& e : openFiles_) {
    if (e->host != host)
      continue;
    bool er = WantsRead(e->access), ew = WantsWrite(e->access), ed = WantsDelete(e->access);
    if (!er && !ew && !ed)
      continue;
    // Checked in both directions. If a file is open for reading and shares only reading, a second
    // open for writing clashes through w, and a second reader that shares nothing clashes through
    // er.
    bool clash =
        (r && !(e->share & win::FILE_SHARE_READ_)) || (w && !(e->share & win::FILE_SHARE_WRITE_)) ||
        (d && !(e->share & win::FILE_SHARE_DELETE_)) || (er && !(share & win::FILE_SHARE_READ_)) ||
        (ew && !(share & win::FILE_SHARE_WRITE_)) || (ed && !(share & win::FILE_SHARE_DELETE_));
    if (clash) {
      *error = win::ERROR_SHARING_VIOLATION_;
      return false;
    }
  }
  return true;
}

uint32_t SimMachine::AttributesOf(const std::string& host, bool directory) const {
  // A record found by SharedMetaOf goes before the path's own and is the whole answer. No bits at
  // all read as NORMAL.
  if (const FileMeta* shared = SharedMetaOf(host))
    return shared->attributes ? shared->attributes : win::FILE_ATTRIBUTE_NORMAL_;
  auto it = meta_.find(host);
  // Without a record a file counts as having ARCHIVE set and a folder as having nothing. A record
  // is taken as it stands, even when it is 0.
  uint32_t attributes = it == meta_.end() ? (directory ? 0 : 0x20) : it->second.attributes;
  // Derived from the link target on each call, since kKeptAttributes lets no reparse bit be
  // stored.
  if (it != meta_.end() && !it->second.linkTarget.empty())
    attributes |= win::FILE_ATTRIBUTE_REPARSE_POINT_;
  // The directory bit is derived too, so stored attributes need not hold it.
  if (directory)
    return attributes | win::FILE_ATTRIBUTE_DIRECTORY_;
  // NORMAL stands for the absence of other bits and is never combined with them here.
  return attributes ? attributes : win::FILE_ATTRIBUTE_NORMAL_;
}

void SimMachine::ForgetMeta(const std::string& host) {
  ForgetHardLinkNames(host);
  meta_.erase(host);
  // The slash limits the erase to what lies below the folder: forgetting /v/ab drops /v/ab/x but
  // not /v/abc. In the sorted map those keys stand together, so the loop starts at the first and
  // stops at the first that differs.
  std::string prefix = host + "/";
  for (auto it = meta_.lower_bound(prefix); it != meta_.end() && it->first.rfind(prefix, 0) == 0;)
    it = meta_.erase(it);
}

void SimMachine::MoveMeta(const std::string& from, const std::string& to) {
  // Records are gathered apart first, so ForgetMeta(to) can clear what the old target left without
  // touching them, and the walk over meta_ never meets keys it has just added.
  std::map<std::string, FileMeta> moved;
  std::string prefix = from + "/";
  for (auto it = meta_.begin(); it != meta_.end();) {
    if (it->first == from || it->first.rfind(prefix, 0) == 0) {
      // Swaps the leading part of the key and keeps the rest: with from /v/a and to /v/b, /v/a/x
      // becomes /v/b/x.
      moved[to + it->first.substr(from.size())] = it->second;
      it = meta_.erase(it);
    } else {
      ++it;
    }
  }
  // Must come before the records are put back, or it would erase the ones just moved.
  ForgetMeta(to);
  for (auto& [k, v] : moved) meta_[k] = v;
  MoveHardLinkNames(from, to);
}

bool SimMachine::MayAssignOwner(const std::u16string& sid) const {
  // Only an account of the caller's own token may become the owner, unless it may restore.
  return sid == kSimProgramUserSid || sid == kSidAdministrators ||
         PrivilegeEnabled(u"SeRestorePrivilege");
}

void SimMachine::GiveDefaultOwner(const std::string& host, bool directory) {
  // Administrators as owner is left unrecorded, as it is in OpenFile.
  if (defaultOwner_ == kSidAdministrators)
    return;
  FileMeta& meta = MetaOf(host, directory);
  // Fills in the owner only. Entries that MakeDirectory has already stored stay in place.
  if (!meta.security)
    meta.security = FileSecurity{};
  meta.security->owner = defaultOwner_;
}

Result<std::unique_ptr<Handle>> SimMachine::OpenFile(const Location& loc, uint32_t access,
                                                     uint32_t share, uint32_t disposition,
                                                     uint32_t flagsAndAttributes,
                                                     const std::u16string& owner) {
  // The dispositions are consecutive numbers, so the two ends bound all valid ones.
  if (disposition < win::CREATE_NEW_ || disposition > win::TRUNCATE_EXISTING_)
    return lwp::Fail(win::ERROR_INVALID_PARAMETER_);
  // Only the last part of the path may be missing; an open makes no folders on the way.
  if (!loc.exists && !loc.parentExists)
    return lwp::Fail(win::ERROR_PATH_NOT_FOUND_);
  // What remains for a folder is OPEN_EXISTING and OPEN_ALWAYS.
  if (loc.directory) {
    // A folder opens only for its own sake (backup semantics), never to be written or replaced.
    if (!(flagsAndAttributes & kFileFlagBackupSemantics) || disposition == win::CREATE_NEW_ ||
        disposition == win::CREATE_ALWAYS_ || disposition == win::TRUNCATE_EXISTING_)
      return lwp::Fail(disposition == win::CREATE_NEW_ ? win::ERROR_FILE_EXISTS_
                                                       : win::ERROR_ACCESS_DENIED_);
  }
  bool exists = loc.exists;
  switch (disposition) {
    case win::CREATE_NEW_:
      if (exists)
        return lwp::Fail(win::ERROR_FILE_EXISTS_);
      break;
    case win::OPEN_EXISTING_:
      if (!exists)
        return lwp::Fail(win::ERROR_FILE_NOT_FOUND_);
      break;
    case win::TRUNCATE_EXISTING_:
      if (!exists)
        return lwp::Fail(win::ERROR_FILE_NOT_FOUND_);
      // Truncation changes the contents, so the open itself must ask for write access.
      if (!WantsWrite(access))
        return lwp::Fail(win::ERROR_INVALID_PARAMETER_);
      break;
    // CREATE_ALWAYS and OPEN_ALWAYS accept the name whether it exists or not.
    default:
      break;
  }
  uint32_t attributes = exists ? AttributesOf(loc.host, loc.directory) : 0;
  bool readOnly = exists && (attributes & win::FILE_ATTRIBUTE_READONLY_);
  // Replacing or truncating changes the file even if the access names no writing, so the
  // disposition is tested too.
  if (readOnly && (WantsWrite(access) || WantsDelete(access) ||
                   disposition == win::CREATE_ALWAYS_ || disposition == win::TRUNCATE_EXISTING_))
    return lwp::Fail(win::ERROR_ACCESS_DENIED_);
  // Replacing a hidden or system file must name those attributes again.
  if (exists && disposition == win::CREATE_ALWAYS_) {
    // For a hidden file keep is 0x2: flags of 0x80 are refused and 0x82 pass.
    uint32_t keep = attributes & (win::FILE_ATTRIBUTE_HIDDEN_ | win::FILE_ATTRIBUTE_SYSTEM_);
    if ((flagsAndAttributes & keep) != keep)
      return lwp::Fail(win::ERROR_ACCESS_DENIED_);
  }
  WinError error = 0;
  // This check and the ones down to the owner come before anything on the host is touched, so a
  // refusal by them leaves the old file whole.
  if (!ShareAllows(loc.host, access, share, &error))
    return lwp::Fail(error);
  bool backup = flagsAndAttributes & kFileFlagBackupSemantics;
  if (exists) {
    // A file marked for deletion takes no new opens even where the share modes agree, so its
    // handles can run out and Close can remove it.
    for (const auto& e : openFiles_)
      if (e->host == loc.host && e->deletePending)
        return lwp::Fail(win::ERROR_ACCESS_DENIED_);
    if (!AccessAllowed(loc.host, loc.volume, access, backup))
      return lwp::Fail(win::ERROR_ACCESS_DENIED_);
  } else if (!AccessAllowed(fs::path(loc.host).parent_path().string(), loc.volume,
                            win::FILE_WRITE_DATA_, backup)) {
    // Making a file is a write to its folder, so the folder's access list decides.
    return lwp::Fail(win::ERROR_ACCESS_DENIED_);
  } else if (!owner.empty() && !MayAssignOwner(owner)) {
    return lwp::Fail(simerr::ERROR_INVALID_OWNER_);
  }

  // Write-only access still gets a descriptor that can read; ReadInto refuses by its own read_
  // flag.
  int flags = WantsWrite(access) ? O_RDWR : O_RDONLY;
  if (loc.directory)
    flags = O_RDONLY | O_DIRECTORY;
  bool truncate =
      exists && (disposition == win::CREATE_ALWAYS_ || disposition == win::TRUNCATE_EXISTING_);
  // O_EXCL makes the host open fail if the name has appeared since it was resolved, so such a file
  // is not taken for a new one.
  if (!exists)
    flags |= O_CREAT | O_EXCL;
  std::optional<std::string> before;
  if (truncate) {
    // Read before ForgetData and before the truncation, then handed to NoteNewFile below.
    before = DurableBytes(loc.host);
    ForgetData(loc.host);
    // Truncate the machine's own file, never a host file linked into the machine.
    std::error_code ec;
    // is_symlink looks at the link itself. A link takes none of the volume's space, so its removal
    // gives none back, while a plain file returns its full size before it is emptied.
    if (fs::is_symlink(loc.host, ec))
      fs::remove(loc.host, ec);
    else
      GiveSpace(loc.volume, fs::file_size(loc.host, ec));
    // O_CREAT is needed although the name existed, because a link may have just been removed and a
    // plain file must take its place.
    flags |= O_CREAT | O_TRUNC;
  }
  int fd = ::open(loc.host.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0)
    return lwp::Fail(win::ERROR_ACCESS_DENIED_);
  // Runs after the host open, so a failed one notes no new file. The last argument tells a new
  // name from replaced contents.
  if (!exists || truncate)
    NoteNewFile(loc.host, loc.volume, std::move(before), !exists);
  if (!exists || truncate) {
    FileMeta& meta = meta_[loc.host];
    uint32_t given = flagsAndAttributes & kKeptAttributes;
    // Attributes come from this call and not from the replaced file, and ARCHIVE is always added.
    // The mask matters because the same parameter carries open flags such as backup semantics,
    // which must not be stored.
    meta.attributes = given | 0x20;
    // The version data described the old contents.
    if (truncate)
      meta.version.reset();
  }
  // A file made now gets the owner asked for, else the token's default owner; one that existed
  // keeps its own, as Windows ignores the security attributes of an open.
  if (!exists && !owner.empty() && owner != kSidAdministrators) {
    FileSecurity named;
    named.owner = owner;
    meta_[loc.host].security = named;
  } else if (!exists && owner.empty()) {
    GiveDefaultOwner(loc.host, false);
  }
  // Registered last, so no failure above has an entry to take back.
  OpenEntry* entry = AddOpenEntry(loc.host, access, share);
  auto handle = std::make_unique<FileHandle>(this, entry, fd, access, loc.volume);
  if (loc.directory)
    handle->SetDirectory();
  return std::unique_ptr<Handle>(std::move(handle));
}

Result<std::unique_ptr<Handle>> SimFiles::CreateFile(const std::u16string& path, uint32_t access,
                                                     uint32_t share, uint32_t disposition,
                                                     uint32_t flagsAndAttributes) {
  machine_.Record("CreateFile", {Utf8(path), Hex32(access), Hex32(share),
                                 std::to_string(disposition), Hex32(flagsAndAttributes)});
  // An empty owner means that none was asked for.
  return machine_.OpenPath(path, access, share, disposition, flagsAndAttributes, u"");
}

// The same CreateFileW, with security attributes: recorded and failed as CreateFile, so that a
// run's calls and the failures chosen for them do not depend on which form an open took.
Result<std::unique_ptr<Handle>> SimFiles::CreateFileOwned(const std::u16string& path,
                                                          uint32_t access, uint32_t share,
                                                          uint32_t disposition,
                                                          uint32_t flagsAndAttributes,
                                                          const std::u16string& owner) {
  machine_.Record("CreateFile",
                  {Utf8(path), Hex32(access), Hex32(share), std::to_string(disposition),
                   Hex32(flagsAndAttributes), "owner " + Utf8(owner)});
  return machine_.OpenPath(path, access, share, disposition, flagsAndAttributes, owner);
}

Result<std::unique_ptr<Handle>> SimMachine::OpenPath(const std::u16string& path, uint32_t access,
                                                     uint32_t share, uint32_t disposition,
                                                     uint32_t flagsAndAttributes,
                                                     const std::u16string& owner) {
  if (WinError e = Failing("CreateFile"))
    return lwp::Fail(e);
  std::lock_guard lock(mu_);
  // Links are followed unless the caller asks for the reparse point itself.
  Location loc = Resolve(path, !(flagsAndAttributes & win::FILE_FLAG_OPEN_REPARSE_POINT_));
  switch (loc.kind) {
    case Location::Kind::Bad:
      return lwp::Fail(loc.error);
    case Location::Kind::Disk:
      return OpenDisk(loc, path, access);
    case Location::Kind::Volume:
      return OpenVolume(loc, path, access);
    case Location::Kind::File:
      break;
  }
  Result<std::unique_ptr<Handle>> opened =
      OpenFile(loc, access, share, disposition, flagsAndAttributes, owner);
  // Only a location of kind File gets this far and OpenFile makes nothing but FileHandles, so the
  // cast holds. OpenFile is not given the caller's spelling of the path, so it is added here for
  // the record of calls.
  if (opened)
    static_cast<FileHandle*>(opened->get())->Rename(Utf8(path));
  return opened;
}

bool SimFiles::PathFileExists(const std::u16string& path) {
  machine_.Record("PathFileExists", {Utf8(path)});
  // A failure chosen for this call reads as a missing name, as PathFileExistsW has no other answer.
  if (machine_.FailingThisCall())
    return false;
  std::lock_guard lock(machine_.mu_);
  // The name itself is asked about, so a link at its end is not followed.
  SimMachine::Location loc = machine_.Resolve(path, false);
  return loc.kind == SimMachine::Location::Kind::File && loc.exists;
}

Result<uint32_t> SimFiles::GetFileAttributes(const std::u16string& path) {
  machine_.Record("GetFileAttributes", {Utf8(path)});
  if (WinError e = machine_.FailingThisCall())
    return lwp::Fail(e);
  std::lock_guard lock(machine_.mu_);
  // Not following the link lets the caller see the attributes of the link, with its reparse bit.
  SimMachine::Location loc = machine_.Resolve(path, false);
  if (loc.kind != SimMachine::Location::Kind::File || !loc.exists)
    return lwp::Fail(loc.kind == SimMachine::Location::Kind::File ? Missing(loc) : loc.error);
  return machine_.AttributesOf(loc.host, loc.directory);
}

Result<> SimFiles::SetFileAttributes(const std::u16string& path, uint32_t attributes) {
  machine_.Record("SetFileAttributes", {Utf8(path), Hex32(attributes)});
  if (WinError e = machine_.Failing("SetFileAttributes"))
    return lwp::Fail(e);
  std::lock_guard lock(machine_.mu_);
  SimMachine::Location loc = machine_.Resolve(path);
  if (loc.kind != SimMachine::Location::Kind::File || !loc.exists)
    return lwp::Fail(loc.kind == SimMachine::Location::Kind::File ? Missing(loc) : loc.error);
  // Replaces the whole set, so 0 clears read-only. Bits outside the mask are dropped without an
  // error; directory and reparse bits are derived in AttributesOf.
  machine_.MetaOf(loc.host, loc.directory).attributes = attributes & kKeptAttributes;
  return {};
}

Result<> SimFiles::CreateDirectory(const std::u16string& path) {
  machine_.Record("CreateDirectory", {Utf8(path)});
  if (WinError e = machine_.Failing("CreateDirectory"))
    return lwp::Fail(e);
  std::lock_guard lock(machine_.mu_);
  // A null security means that the caller gave none, and the folder gets the default owner.
  return machine_.MakeDirectory(path, nullptr);
}

Result<> SimFiles::CreateDirectoryWithSecurity(const std::u16string& path,
                                               const FileSecurity& security) {
  machine_.Record("CreateDirectoryWithSecurity", {Utf8(path), Utf8(security.owner)});
  if (WinError e = machine_.Failing("CreateDirectoryWithSecurity"))
    return lwp::Fail(e);
  std::lock_guard lock(machine_.mu_);
  return machine_.MakeDirectory(path, &security);
}

Result<> SimMachine::MakeDirectory(const std::u16string& path, const FileSecurity* security) {
  Location loc = Resolve(path, false);
  if (loc.kind != Location::Kind::File)
    return lwp::Fail(loc.error);
  // A file of that name gives the same error as a folder.
  if (loc.exists)
    return lwp::Fail(win::ERROR_ALREADY_EXISTS_);
  if (!loc.parentExists)
    return lwp::Fail(win::ERROR_PATH_NOT_FOUND_);
  // On a folder the append right means adding a subfolder, while the write right that OpenFile
  // asks for means adding a file. An access list can grant one without the other.
  if (!AccessAllowed(fs::path(loc.host).parent_path().string(), loc.volume, win::FILE_APPEND_DATA_,
                     false))
    return lwp::Fail(win::ERROR_ACCESS_DENIED_);
  // Checked before mkdir, so a refused owner leaves no folder behind.
  if (security && !security->owner.empty() && !MayAssignOwner(security->owner))
    return lwp::Fail(simerr::ERROR_INVALID_OWNER_);
  if (::mkdir(loc.host.c_str(), 0755) != 0)
    return lwp::Fail(win::ERROR_ACCESS_DENIED_);
  if (security)
    MetaOf(loc.host, true).security = *security;
  // Security without an owner keeps its entries and gets the default owner. This must follow the
  // assignment above, which would otherwise overwrite the owner.
  if (!security || security->owner.empty())
    GiveDefaultOwner(loc.host, true);
  return {};
}

Result<> SimFiles::DeleteFile(const std::u16string& path) {
  machine_.Record("DeleteFile", {Utf8(path)});
  if (WinError e = machine_.Failing("DeleteFile"))
    return lwp::Fail(e);
  std::lock_guard lock(machine_.mu_);
  SimMachine::Location loc = machine_.Resolve(path, false);
  if (loc.kind != SimMachine::Location::Kind::File)
    return lwp::Fail(loc.error);
  if (!loc.exists)
    return lwp::Fail(Missing(loc));
  if (loc.directory || (machine_.AttributesOf(loc.host, false) & win::FILE_ATTRIBUTE_READONLY_))
    return lwp::Fail(win::ERROR_ACCESS_DENIED_);
  WinError error = 0;
  // A delete counts as an open with delete access that shares everything, so it is refused by an
  // open data handle that does not share deletion.
  if (!machine_.ShareAllows(
          loc.host, kDeleteAccess,
          win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_ | win::FILE_SHARE_DELETE_, &error))
    return lwp::Fail(error);
  std::error_code ec;
  // Read before the unlink, when the size can still be had. A linked host file counts 0.
  uint64_t size = fs::is_symlink(loc.host, ec) ? 0 : fs::file_size(loc.host, ec);
  // Noted while the file is still there, as in Close.
  machine_.NoteDelete(loc.host, loc.volume);
  if (::unlink(loc.host.c_str()) != 0)
    return lwp::Fail(win::ERROR_ACCESS_DENIED_);
  // ec still holds the outcome of the size query; if that failed, no space is given back.
  machine_.GiveSpace(loc.volume, ec ? 0 : size);
  machine_.ForgetMeta(loc.host);
  return {};
}

Result<> SimFiles::CopyFile(const std::u16string& from, const std::u16string& to,
                            bool failIfExists) {
  machine_.Record("CopyFile", {Utf8(from), Utf8(to), failIfExists ? "true" : "false"});
  if (WinError e = machine_.Failing("CopyFile"))
    return lwp::Fail(e);
  std::lock_guard lock(machine_.mu_);
  SimMachine::Location src = machine_.Resolve(from), dst = machine_.Resolve(to);
  if (src.kind != SimMachine::Location::Kind::File)
    return lwp::Fail(src.error);
  if (!src.exists)
    return lwp::Fail(Missing(src));
  if (src.directory)
    return lwp::Fail(win::ERROR_ACCESS_DENIED_);
  WinError error = 0;
  // The copy reads the source without sharing writes, so it is refused while another handle has
  // write access.
  if (!machine_.ShareAllows(src.host, win::GENERIC_READ_,
                            win::FILE_SHARE_READ_ | win::FILE_SHARE_DELETE_, &error))
    return lwp::Fail(error);
  if (dst.kind != SimMachine::Location::Kind::File)
    return lwp::Fail(dst.error);
  if (!dst.exists && !dst.parentExists)
    return lwp::Fail(win::ERROR_PATH_NOT_FOUND_);
  if (dst.exists) {
    if (failIfExists)
      return lwp::Fail(win::ERROR_FILE_EXISTS_);
    // A file copied onto itself must be caught here, because the target is removed further down.
    if (dst.host == src.host)
      return lwp::Fail(win::ERROR_SHARING_VIOLATION_);
    if (dst.directory || (machine_.AttributesOf(dst.host, false) &
                          (win::FILE_ATTRIBUTE_READONLY_ | win::FILE_ATTRIBUTE_HIDDEN_)))
      return lwp::Fail(win::ERROR_ACCESS_DENIED_);
    // The target shares nothing, so one open handle with read, write or delete access is enough to
    // refuse the copy.
    if (!machine_.ShareAllows(dst.host, win::GENERIC_WRITE_ | kDeleteAccess, 0, &error))
      return lwp::Fail(error);
  }
  std::error_code ec;
  uint64_t needed = fs::file_size(src.host, ec);
  // A linked host file took no space, so replacing it frees none.
  uint64_t freed = dst.exists && !fs::is_symlink(dst.host, ec) ? fs::file_size(dst.host, ec) : 0;
  // The old target's space comes back first, so a replacement may use it. With 10 bytes free, an
  // old file of 50 and a new one of 55, 60 are free and 5 remain. A new file of 70 does not fit,
  // and the 50 are taken again, leaving 10 as before.
  machine_.GiveSpace(dst.volume, freed);
  if (!machine_.TakeSpace(dst.volume, needed)) {
    machine_.TakeSpace(dst.volume, freed);
    return lwp::Fail(win::ERROR_DISK_FULL_);
  }
  std::optional<std::string> before;
  if (dst.exists) {
    // Read before the removal, then handed to NoteNewFile after the copy.
    before = machine_.DurableBytes(dst.host);
    machine_.ForgetData(dst.host);
    fs::remove(dst.host, ec);  // never write through a linked host file
  }
  if (!fs::copy_file(src.host, dst.host, ec))
    return lwp::Fail(win::ERROR_ACCESS_DENIED_);
  machine_.NoteNewFile(dst.host, dst.volume, std::move(before), !dst.exists);
  // The source's whole record goes with the copy, version data and security included, and takes
  // the place of the old target's. ARCHIVE is set on the copy only.
  SimMachine::FileMeta meta;
  if (auto it = machine_.meta_.find(src.host); it != machine_.meta_.end())
    meta = it->second;
  meta.attributes |= 0x20;
  machine_.meta_[dst.host] = meta;
  return {};
}

Result<> SimFiles::MoveFileEx(const std::u16string& from, const std::u16string& to,
                              uint32_t flags) {
  machine_.Record("MoveFileEx", {Utf8(from), Utf8(to), Hex32(flags)});
  if (WinError e = machine_.Failing("MoveFileEx"))
    return lwp::Fail(e);
  std::lock_guard lock(machine_.mu_);
  // Links are not followed: a move acts on the name given, not on what it leads to.
  SimMachine::Location src = machine_.Resolve(from, false), dst = machine_.Resolve(to, false);
  if (src.kind != SimMachine::Location::Kind::File)
    return lwp::Fail(src.error);
  if (!src.exists)
    return lwp::Fail(Missing(src));
  if (dst.kind != SimMachine::Location::Kind::File)
    return lwp::Fail(dst.error);
  if (!dst.exists && !dst.parentExists)
    return lwp::Fail(win::ERROR_PATH_NOT_FOUND_);
  const uint32_t all = win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_ | win::FILE_SHARE_DELETE_;
  WinError error = 0;
  // Moving the source counts as deleting its old name, so handles open on it must share deletion.
  if (!machine_.ShareAllows(src.host, kDeleteAccess, all, &error))
    return lwp::Fail(error);
  std::string target = dst.host;
  if (dst.exists && dst.host == src.host) {
    // A new spelling of the same name.
    target = fs::path(src.host).parent_path().string() + "/" + Utf8(dst.parts.back());
  } else if (dst.exists) {
    // The flag permits replacing a file only: a folder neither replaces nor is replaced.
    if (!(flags & win::MOVEFILE_REPLACE_EXISTING_))
      return lwp::Fail(win::ERROR_ALREADY_EXISTS_);
    if (dst.directory || src.directory ||
        (machine_.AttributesOf(dst.host, false) & win::FILE_ATTRIBUTE_READONLY_))
      return lwp::Fail(win::ERROR_ACCESS_DENIED_);
    if (!machine_.ShareAllows(dst.host, kDeleteAccess, all, &error))
      return lwp::Fail(error);
  }
  std::error_code ec;
  if (src.volume != dst.volume) {
    // Between volumes a move is a copy followed by a removal, so the caller must allow copying,
    // and folders are refused.
    if (!(flags & 0x2 /* MOVEFILE_COPY_ALLOWED */) || src.directory)
      return lwp::Fail(simerr::ERROR_NOT_SAME_DEVICE_);
    if (dst.exists)
      fs::remove(dst.host, ec);
    if (!fs::copy_file(src.host, target, ec))
      return lwp::Fail(win::ERROR_ACCESS_DENIED_);
    fs::remove(src.host, ec);
  } else {
    // Noted before the host names change, with whether the caller asked for write-through.
    machine_.NoteRename(src.host, target, src.volume, (flags & win::MOVEFILE_WRITE_THROUGH_) != 0);
    if (dst.exists && target != src.host)
      fs::remove(dst.host, ec);
    fs::rename(src.host, target, ec);
    if (ec)
      return lwp::Fail(win::ERROR_ACCESS_DENIED_);
  }
  // The records must follow to the new name, those below a moved folder included, or the file
  // would show default attributes there.
  machine_.MoveMeta(src.host, target);
  return {};
}

// --- files placed by tests and descriptions
// -------------------------------------------------------

bool SimMachine::MakeFoldersLocked(const Location& loc) {
  // The caller holds mu_.
  if (loc.kind != Location::Kind::File)
    return false;
  std::error_code ec;
  // create_directories returns false for a folder that already exists as well as for a failure, so
  // success is judged by what is there afterwards.
  fs::create_directories(loc.host, ec);
  return fs::is_directory(loc.host, ec);
}

bool SimMachine::MakeFolders(const std::u16string& path) {
  std::lock_guard lock(mu_);
  return MakeFoldersLocked(ResolveStored(path));
}

namespace {
// The folder that will hold `loc`, made if missing: the parent parts of the location.
bool MakeParent(const std::string& host) {
  // Parent folders made here get no metadata record. Success is judged by the result, as in
  // MakeFoldersLocked.
  std::error_code ec;
  fs::create_directories(fs::path(host).parent_path(), ec);
  return fs::is_directory(fs::path(host).parent_path(), ec);
}
}  // namespace

// Places a file directly: no call is recorded, and access, share modes and free space are not
// checked or counted.
bool SimMachine::PutFile(const std::u16string& path, std::string_view bytes) {
  std::lock_guard lock(mu_);
  Location loc = ResolveStored(path);
  // Empty parts mean the root of a volume, which cannot be a file.
  if (loc.kind != Location::Kind::File || loc.parts.empty() || loc.directory)
    return false;
  if (!MakeParent(loc.host))
    return false;
  std::error_code ec;
  // Without this the stream would write through the link into the host's own file.
  if (fs::is_symlink(loc.host, ec))
    fs::remove(loc.host, ec);
  std::ofstream out(loc.host, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // A failed open shows here too, since it leaves the stream in a failed state that the write does
  // not clear.
  return bool(out);
}

bool SimMachine::CopyHostFile(const std::u16string& path, const std::string& hostPath) {
  std::lock_guard lock(mu_);
  Location loc = ResolveStored(path);
  if (loc.kind != Location::Kind::File || loc.parts.empty() || loc.directory)
    return false;
  if (!MakeParent(loc.host))
    return false;
  std::error_code ec;
  // copy_file without an overwrite option fails on an existing target, so an old file or link goes
  // first.
  fs::remove(loc.host, ec);
  if (!fs::copy_file(hostPath, loc.host, ec))
    return false;
  // Fixture files are read-only on the host; the machine's copy is an ordinary file.
  fs::permissions(loc.host, fs::perms::owner_read | fs::perms::owner_write, ec);
  return true;
}

bool SimMachine::LinkHostFile(const std::u16string& path, const std::string& hostPath) {
  std::lock_guard lock(mu_);
  Location loc = ResolveStored(path);
  if (loc.kind != Location::Kind::File || loc.parts.empty() || loc.directory)
    return false;
  if (!MakeParent(loc.host))
    return false;
  std::error_code ec;
  fs::remove(loc.host, ec);
  // The link needs an absolute target, because a relative one would be read from the link's folder
  // and not from the working directory. No bytes are copied, and removing the link leaves the host
  // file alone.
  fs::create_symlink(fs::absolute(hostPath, ec), loc.host, ec);
  // A link can be made to a file that does not exist, so true says only that the link is there.
  return !ec;
}

std::optional<std::string> SimMachine::FileBytes(const std::u16string& path) const {
  std::lock_guard lock(mu_);
  Location loc = ResolveStored(path);
  // Nothing is returned for a folder or a missing file, while an empty file gives an empty string.
  if (loc.kind != Location::Kind::File || !loc.exists || loc.directory)
    return std::nullopt;
  std::ifstream in(loc.host, std::ios::binary);
  if (!in)
    return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::string> SimMachine::HostPath(const std::u16string& path) const {
  std::lock_guard lock(mu_);
  Location loc = ResolveStored(path);
  // Folders have a host path too, so they are accepted here, unlike in FileBytes.
  if (loc.kind != Location::Kind::File || !loc.exists)
    return std::nullopt;
  return loc.host;
}

bool SimMachine::PutAttributes(const std::u16string& path, uint32_t attributes) {
  std::lock_guard lock(mu_);
  Location loc = ResolveStored(path);
  if (loc.kind != Location::Kind::File || !loc.exists)
    return false;
  // The same mask as SetFileAttributes, but without a recorded call or a chosen failure.
  MetaOf(loc.host, loc.directory).attributes = attributes & kKeptAttributes;
  return true;
}

bool SimMachine::PutVersionInfo(const std::u16string& path, const SimVersionInfo& info) {
  std::lock_guard lock(mu_);
  Location loc = ResolveStored(path);
  if (loc.kind != Location::Kind::File || !loc.exists || loc.directory)
    return false;
  // Kept in the file's record, so it follows a copy or a move and is lost when the file is
  // truncated, replaced or deleted.
  meta_[loc.host].version = info;
  return true;
}

}  // namespace lwp
