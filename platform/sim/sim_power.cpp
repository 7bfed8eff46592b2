// SimMachine: what a power cut keeps. Windows caches file data and, on FAT, directory entries;
// only a flush (FlushFileBuffers on the file or its volume) or a write-through move puts them on
// the disk. NTFS journals its metadata, so names made, moved and deleted survive a cut there;
// FAT keeps no journal, so on FAT a name change that no flush or write-through saved is undone.
// The registry writes a loaded hive lazily: what no RegFlushKey or unload wrote to its file is
// lost too.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/sim/sim_internal.h"

namespace lwp {

namespace fs = std::filesystem;

namespace {

std::optional<uint64_t> InodeOf(const std::string& host) {
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return uint64_t(st.st_ino);
}

std::string ReadAll(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& host, const std::string& bytes) {
  std::error_code ec;
  if (fs::is_symlink(host, ec))
    fs::remove(host, ec);  // never write through a linked host file
  std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const std::string& host) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(host, ec));
}

}  // namespace

SimMachine::UnsavedName SimMachine::Unsaved(UnsavedName::Kind kind, int volume,
                                            const std::string& path) {
  UnsavedName name;
  name.kind = kind;
  name.volume = volume;
  name.path = path;
  return name;
}

void SimMachine::StopAfterCall(uint64_t n, std::function<void()> onStop) {
  std::lock_guard lock(mu_);
  stop_ = Stop{n, 0, false, std::move(onStop)};
}

bool SimMachine::Stopped() const {
  std::lock_guard lock(mu_);
  return stop_.off;
}

WinError SimMachine::OffError() const {
  std::lock_guard lock(mu_);
  return stop_.off ? win::ERROR_NOT_READY_ : 0;
}

bool SimMachine::JournalsNames(int volume) const {
  if (volume < 0 || size_t(volume) >= volumes_.size())
    return true;
  return !volumes_[volume].fileSystem.starts_with(u"FAT");
}

std::optional<std::string> SimMachine::DurableBytes(const std::string& host) const {
  if (!Exists(host))
    return std::nullopt;
  if (std::optional<uint64_t> inode = InodeOf(host))
    if (auto it = unflushed_.find(*inode); it != unflushed_.end())
      return it->second.bytes.value_or(std::string());
  return ReadAll(host);
}

void SimMachine::NoteDataChange(uint64_t inode, const std::string& readable, int volume) {
  std::lock_guard lock(mu_);
  if (!unflushed_.count(inode))
    unflushed_[inode] = UnflushedData{volume, ReadAll(readable)};
}

void SimMachine::NoteNewFile(const std::string& host, int volume, std::optional<std::string> before,
                             bool nameIsNew) {
  std::lock_guard lock(mu_);
  if (std::optional<uint64_t> inode = InodeOf(host); inode && !unflushed_.count(*inode))
    unflushed_[*inode] = UnflushedData{volume, std::move(before)};
  if (nameIsNew && !JournalsNames(volume))
    unsavedNames_.push_back(Unsaved(UnsavedName::Kind::Created, volume, host));
}

void SimMachine::NoteRename(const std::string& from, const std::string& to, int volume,
                            bool writeThrough) {
  std::lock_guard lock(mu_);
  const bool replaces = to != from && Exists(to);
  UnsavedName name = Unsaved(UnsavedName::Kind::Renamed, volume, to);
  name.from = from;
  if (replaces) {
    name.bytes = DurableBytes(to);
    if (auto it = meta_.find(to); it != meta_.end())
      name.meta = it->second;
    ForgetData(to);
  }
  if (!writeThrough && !JournalsNames(volume))
    unsavedNames_.push_back(std::move(name));
}

void SimMachine::NoteDelete(const std::string& host, int volume) {
  std::lock_guard lock(mu_);
  if (!JournalsNames(volume)) {
    UnsavedName name = Unsaved(UnsavedName::Kind::Deleted, volume, host);
    name.bytes = DurableBytes(host);
    if (auto it = meta_.find(host); it != meta_.end())
      name.meta = it->second;
    unsavedNames_.push_back(std::move(name));
  }
  ForgetData(host);
}

void SimMachine::ForgetData(const std::string& host) {
  if (std::optional<uint64_t> inode = InodeOf(host))
    unflushed_.erase(*inode);
}

void SimMachine::NoteFileFlushed(uint64_t inode, const std::string& host) {
  std::lock_guard lock(mu_);
  unflushed_.erase(inode);
  // FAT writes the file's own directory entry with its data.
  std::erase_if(unsavedNames_, [&](const UnsavedName& n) {
    return n.kind == UnsavedName::Kind::Created && n.path == host;
  });
}

void SimMachine::NoteVolumeFlushed(int volume) {
  std::lock_guard lock(mu_);
  std::erase_if(unflushed_, [&](const auto& entry) { return entry.second.volume == volume; });
  std::erase_if(unsavedNames_, [&](const UnsavedName& n) { return n.volume == volume; });
}

void SimMachine::PowerCut() {
  std::lock_guard lock(mu_);
  // Names first, newest first, so each undo finds the state its change left.
  for (auto it = unsavedNames_.rbegin(); it != unsavedNames_.rend(); ++it) {
    const UnsavedName& n = *it;
    std::error_code ec;
    switch (n.kind) {
      case UnsavedName::Kind::Created:
        if (Exists(n.path)) {
          ForgetData(n.path);
          fs::remove(n.path, ec);
          ForgetMeta(n.path);
        }
        break;
      case UnsavedName::Kind::Renamed:
        if (Exists(n.path) && !Exists(n.from)) {
          fs::rename(n.path, n.from, ec);
          MoveMeta(n.path, n.from);
        }
        if (n.bytes && !Exists(n.path)) {
          WriteAll(n.path, *n.bytes);
          meta_[n.path] = n.meta;
        }
        break;
      case UnsavedName::Kind::Deleted:
        if (n.bytes && !Exists(n.path)) {
          WriteAll(n.path, *n.bytes);
          meta_[n.path] = n.meta;
        }
        break;
    }
  }
  unsavedNames_.clear();
  // Then data: each file whose data was not flushed goes back to what was.
  if (!unflushed_.empty()) {
    std::error_code ec;
    for (size_t v = 0; v < volumes_.size(); ++v) {
      for (auto it = fs::recursive_directory_iterator(VolumeDir(int(v)), ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::optional<uint64_t> inode = InodeOf(it->path().string());
        auto found = inode ? unflushed_.find(*inode) : unflushed_.end();
        if (found != unflushed_.end())
          WriteAll(it->path().string(), found->second.bytes.value_or(std::string()));
      }
    }
    unflushed_.clear();
  }
  // Last the registry: a loaded hive's changes reach its file only by a flush or an unload.
  registry_.RevertHivesToFiles();
  stop_ = Stop{};
}

}  // namespace lwp
