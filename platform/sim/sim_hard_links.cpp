// Hard links of the simulated volumes: one file under several names.
//
// The names share the file's bytes through the host's own hard link, so a write through one shows
// under every other and removing one name keeps the data for the rest. On NTFS the owner, the
// access list and the attributes belong to the file, not to a name: every name of a linked file
// maps to one record, holding the security the file had when it got its second name (a name in
// another folder does not inherit that folder's list).
#include <unistd.h>

#include <filesystem>

#include "platform/sim/sim_internal.h"

namespace lwp {

namespace fs = std::filesystem;

WinError SimMachine::MakeHardLinkLocked(const Location& name, const Location& existing) {
  if (name.kind != Location::Kind::File)
    return name.error;
  if (existing.kind != Location::Kind::File)
    return existing.error;
  if (!existing.exists)
    return existing.parentExists ? win::ERROR_FILE_NOT_FOUND_ : win::ERROR_PATH_NOT_FOUND_;
  if (name.exists)
    return win::ERROR_ALREADY_EXISTS_;
  if (!name.parentExists)
    return win::ERROR_PATH_NOT_FOUND_;
  if (name.volume != existing.volume)
    return simerr::ERROR_NOT_SAME_DEVICE_;
  std::error_code ec;
  // Folders have no hard links; a host file placed by LinkHostFile is not the machine's to
  // share (a write through the new name would reach the host file).
  if (existing.directory || fs::is_symlink(existing.host, ec))
    return win::ERROR_ACCESS_DENIED_;
  if (::link(existing.host.c_str(), name.host.c_str()) != 0)
    return win::ERROR_ACCESS_DENIED_;
  std::shared_ptr<FileMeta> record =
      sharedMeta_.count(existing.host) ? sharedMeta_[existing.host] : nullptr;
  if (!record) {
    FileMeta meta;
    meta.security = SecurityAt(existing.host, existing.volume);
    if (auto it = meta_.find(existing.host); it != meta_.end()) {
      meta.attributes = it->second.attributes;
      meta.version = it->second.version;
      meta_.erase(it);
    }
    record = std::make_shared<FileMeta>(std::move(meta));
    sharedMeta_[existing.host] = record;
  }
  sharedMeta_[name.host] = record;
  return win::ERROR_SUCCESS_;
}

Result<> SimFiles::CreateHardLink(const std::u16string& newName, const std::u16string& existing) {
  machine_.Record("CreateHardLink", {Utf8(newName), Utf8(existing)});
  if (WinError e = machine_.Failing("CreateHardLink"))
    return lwp::Fail(e);
  std::lock_guard lock(machine_.mu_);
  SimMachine::Location name = machine_.Resolve(newName, false);
  if (name.kind == SimMachine::Location::Kind::File && !name.exists && name.parentExists &&
      !machine_.AccessAllowed(fs::path(name.host).parent_path().string(), name.volume,
                              win::FILE_WRITE_DATA_, false))
    return lwp::Fail(win::ERROR_ACCESS_DENIED_);
  return ResultOfCode(machine_.MakeHardLinkLocked(name, machine_.Resolve(existing)));
}

bool SimMachine::PutHardLink(const std::u16string& path, const std::u16string& existing) {
  std::lock_guard lock(mu_);
  Location name = ResolveStored(path, false);
  if (name.kind == Location::Kind::File && !name.exists && !name.parentExists) {
    std::error_code ec;
    fs::create_directories(fs::path(name.host).parent_path(), ec);
    name = ResolveStored(path, false);
  }
  return MakeHardLinkLocked(name, ResolveStored(existing)) == win::ERROR_SUCCESS_;
}

SimMachine::FileMeta* SimMachine::SharedMetaOf(const std::string& host) const {
  auto it = sharedMeta_.find(host);
  return it == sharedMeta_.end() ? nullptr : it->second.get();
}

uint32_t SimMachine::LinkCountOf(const std::string& host) const {
  const FileMeta* record = SharedMetaOf(host);
  if (!record)
    return 1;
  uint32_t names = 0;
  for (const auto& [name, shared] : sharedMeta_) names += shared.get() == record ? 1 : 0;
  return names;
}

void SimMachine::ForgetHardLinkNames(const std::string& host) {
  sharedMeta_.erase(host);
  const std::string prefix = host + "/";
  for (auto it = sharedMeta_.lower_bound(prefix);
       it != sharedMeta_.end() && it->first.rfind(prefix, 0) == 0;)
    it = sharedMeta_.erase(it);
}

void SimMachine::MoveHardLinkNames(const std::string& from, const std::string& to) {
  std::map<std::string, std::shared_ptr<FileMeta>> moved;
  const std::string prefix = from + "/";
  for (auto it = sharedMeta_.begin(); it != sharedMeta_.end();) {
    if (it->first == from || it->first.rfind(prefix, 0) == 0) {
      moved[to + it->first.substr(from.size())] = it->second;
      it = sharedMeta_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [name, record] : moved) sharedMeta_[name] = record;
}

}  // namespace lwp
