#include "system/package_folder.h"

#include <algorithm>

#include "text/format.h"

namespace lwp {

namespace {

constexpr uint32_t kShareAll =
    win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_ | win::FILE_SHARE_DELETE_;
// Opens of the entry itself: a folder needs backup semantics, a link is opened, not followed.
constexpr uint32_t kEntryItself =
    win::FILE_FLAG_BACKUP_SEMANTICS_ | win::FILE_FLAG_OPEN_REPARSE_POINT_;

// Every right that changes an entry or what a folder holds, generic forms included.
constexpr uint32_t kChangingRights = win::FILE_WRITE_DATA_ | win::FILE_APPEND_DATA_ |
                                     win::FILE_WRITE_EA_ | win::FILE_DELETE_CHILD_ |
                                     win::FILE_WRITE_ATTRIBUTES_ | win::DELETE_ | win::WRITE_DAC_ |
                                     win::WRITE_OWNER_ | win::GENERIC_WRITE_ | win::GENERIC_ALL_;

bool IsAdministration(const std::u16string& sid) {
  return sid == kSidSystem || sid == kSidAdministrators;
}

enum class Found { Missing, Safe, Unsafe, NotAFolder, Unknown };

bool IsMissing(WinError error) {
  return error == win::ERROR_FILE_NOT_FOUND_ || error == win::ERROR_PATH_NOT_FOUND_;
}

Found Inspect(const std::u16string& folder) {
  Opened<Handle> entry =
      Sys().CreateFile(folder, win::READ_CONTROL_, kShareAll, win::OPEN_EXISTING_, kEntryItself);
  if (!entry)
    return IsMissing(entry.error) ? Found::Missing : Found::Unknown;
  std::optional<uint32_t> attributes = entry.object->Attributes();
  if (!attributes)
    return Found::Unknown;
  if (!(*attributes & win::FILE_ATTRIBUTE_DIRECTORY_) ||
      (*attributes & win::FILE_ATTRIBUTE_REPARSE_POINT_))
    return Found::NotAFolder;
  std::optional<FileSecurity> security = entry.object->GetSecurity();
  if (!security)
    return Found::Unknown;
  return OnlyAdministratorsMayChange(*security) ? Found::Safe : Found::Unsafe;
}

bool MoveAside(const std::u16string& folder) {
  for (int n = 1; n <= 99; ++n) {
    std::u16string aside = folder + u".untrusted-" + Format(u"%d", {n});
    if (Sys().MoveFileEx(folder, aside, 0))
      return true;
    if (Sys().LastError() != win::ERROR_ALREADY_EXISTS_ &&
        Sys().LastError() != win::ERROR_FILE_EXISTS_)
      return false;
  }
  return false;
}

// The package folder, checked and held open so that it cannot be renamed or replaced while a
// file in it is opened.
Opened<Handle> HoldSafeFolder(const std::u16string& folder) {
  Opened<Handle> held =
      Sys().CreateFile(folder, win::GENERIC_READ_, win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_,
                       win::OPEN_EXISTING_, kEntryItself);
  if (!held)
    return held;
  std::optional<uint32_t> attributes = held.object->Attributes();
  std::optional<FileSecurity> security = held.object->GetSecurity();
  if (!attributes || !(*attributes & win::FILE_ATTRIBUTE_DIRECTORY_) ||
      (*attributes & win::FILE_ATTRIBUTE_REPARSE_POINT_) || !security ||
      !OnlyAdministratorsMayChange(*security)) {
    return Opened<Handle>{nullptr, win::ERROR_CANT_ACCESS_FILE_};
  }
  return held;
}

Opened<Handle> Refused(WinError error) {
  return Opened<Handle>{nullptr, error};
}

// A file the program may use: a plain file, not a link; only administrators can change it; and
// it has this one name, so no name elsewhere (a user's own, or a system file's) reaches the same
// data: writing or deleting through us never changes a file we did not make.
bool IsOurs(Handle& file) {
  std::optional<uint32_t> attributes = file.Attributes();
  if (!attributes ||
      (*attributes & (win::FILE_ATTRIBUTE_REPARSE_POINT_ | win::FILE_ATTRIBUTE_DIRECTORY_)))
    return false;
  std::optional<uint32_t> links = file.LinkCount();
  if (!links || *links != 1)
    return false;
  std::optional<FileSecurity> security = file.GetSecurity();
  return security && OnlyAdministratorsMayChange(*security);
}

enum class Entry { Missing, Ours, NotOurs, Refused };

// What lies under a package file's name, looked at without following it and without data
// access, so that no share mode of an open handle stands in the way. A real folder of that name
// is not the program's to remove: it is refused.
Entry Examine(const std::u16string& path) {
  Opened<Handle> entry =
      Sys().CreateFile(path, win::READ_CONTROL_, kShareAll, win::OPEN_EXISTING_, kEntryItself);
  if (!entry) {
    if (IsMissing(entry.error))
      return Entry::Missing;
    // A file closed even to administrators' backup rights is someone else's all the same.
    return entry.error == win::ERROR_ACCESS_DENIED_ ? Entry::NotOurs : Entry::Refused;
  }
  std::optional<uint32_t> attributes = entry.object->Attributes();
  if (!attributes)
    return Entry::Refused;
  if ((*attributes & win::FILE_ATTRIBUTE_DIRECTORY_) &&
      !(*attributes & win::FILE_ATTRIBUTE_REPARSE_POINT_))
    return Entry::Refused;
  return IsOurs(*entry.object) ? Entry::Ours : Entry::NotOurs;
}

// Removes the name through a handle of the entry itself: a link goes, not what it leads to, and
// a file of several names loses this one, its data staying with the others. True when it is gone
// or was never there. The caller holds the folder.
bool RemoveEntry(const std::u16string& path) {
  Opened<Handle> entry =
      Sys().CreateFile(path, win::DELETE_, kShareAll, win::OPEN_EXISTING_, kEntryItself);
  if (!entry)
    return IsMissing(entry.error);
  std::optional<uint32_t> attributes = entry.object->Attributes();
  if (!attributes)
    return false;
  if ((*attributes & win::FILE_ATTRIBUTE_DIRECTORY_) &&
      !(*attributes & win::FILE_ATTRIBUTE_REPARSE_POINT_))
    return false;
  return entry.object->DeleteOnClose();
}

}  // namespace

FileSecurity PackageFolderSecurity() {
  constexpr uint8_t inherit = win::OBJECT_INHERIT_ACE_ | win::CONTAINER_INHERIT_ACE_;
  FileSecurity security;
  security.owner = kSidAdministrators;
  security.protectedList = true;
  security.entries = {
      {kSidSystem, true, win::FILE_ALL_ACCESS_, inherit},
      {kSidAdministrators, true, win::FILE_ALL_ACCESS_, inherit},
      {kSidUsers, true, win::FILE_GENERIC_READ_EXECUTE_, inherit},
  };
  return security;
}

bool OnlyAdministratorsMayChange(const FileSecurity& security) {
  if (!IsAdministration(security.owner))
    return false;
  return std::none_of(security.entries.begin(), security.entries.end(), [](const AccessEntry& e) {
    return e.allow && !IsAdministration(e.sid) && (e.mask & kChangingRights) != 0;
  });
}

PackageFolderOutcome SecurePackageFolder(const std::u16string& folder) {
  switch (Inspect(folder)) {
    case Found::Safe:
      return PackageFolderOutcome::Kept;
    case Found::Missing:
      return Sys().CreateDirectoryWithSecurity(folder, PackageFolderSecurity())
                 ? PackageFolderOutcome::Created
                 : PackageFolderOutcome::Failed;
    case Found::Unsafe:
    case Found::Unknown:
    case Found::NotAFolder:
      break;
  }
  // Whatever others could change is theirs, contents and all: a fixed access list would not
  // undo a file they planted or a name they linked elsewhere, so nothing of it is ever used.
  if (MoveAside(folder) && Sys().CreateDirectoryWithSecurity(folder, PackageFolderSecurity()))
    return PackageFolderOutcome::Replaced;
  return PackageFolderOutcome::Failed;
}

PackageFolderOutcome KeepOrMakeFolder(const std::u16string& folder) {
  switch (Inspect(folder)) {
    case Found::Safe:
      return PackageFolderOutcome::Kept;
    case Found::Missing:
      if (Sys().CreateDirectoryWithSecurity(folder, PackageFolderSecurity()))
        return PackageFolderOutcome::Created;
      break;
    default:
      break;
  }
  return PackageFolderOutcome::Failed;
}

std::u16string FolderOfPackageFile(const std::u16string& path) {
  size_t cut = path.rfind(u'\\');
  return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
}

Opened<Handle> OpenPackageFile(const std::u16string& path, uint32_t access, uint32_t share,
                               uint32_t disposition) {
  Opened<Handle> folder = HoldSafeFolder(FolderOfPackageFile(path));
  if (!folder)
    return Refused(folder.error);
  // Before the open itself: a truncating or writing open must never reach a file not checked.
  switch (Examine(path)) {
    case Entry::Missing:
    case Entry::Ours:
      break;
    case Entry::NotOurs:
      if (!RemoveEntry(path))
        return Refused(win::ERROR_CANT_ACCESS_FILE_);
      break;
    case Entry::Refused:
      return Refused(win::ERROR_CANT_ACCESS_FILE_);
  }
  Opened<Handle> file =
      Sys().CreateFile(path, access | win::READ_CONTROL_, share, disposition,
                       win::FILE_ATTRIBUTE_NORMAL_ | win::FILE_FLAG_OPEN_REPARSE_POINT_);
  if (!file)
    return file;
  // And on the very handle answered: only administrators can add a name to this folder, but
  // what the first look saw is not what is used.
  if (!IsOurs(*file.object))
    return Refused(win::ERROR_CANT_ACCESS_FILE_);
  return file;
}

bool DropPackageFileUnlessOurs(const std::u16string& path) {
  Opened<Handle> folder = HoldSafeFolder(FolderOfPackageFile(path));
  if (!folder)
    return false;
  switch (Examine(path)) {
    case Entry::Missing:
    case Entry::Ours:
      return true;
    case Entry::NotOurs:
      return RemoveEntry(path);
    case Entry::Refused:
      return false;
  }
  return false;
}

bool DeletePackageFile(const std::u16string& path) {
  Opened<Handle> folder = HoldSafeFolder(FolderOfPackageFile(path));
  return folder && RemoveEntry(path);
}

bool RenamePackageFile(const std::u16string& from, const std::u16string& to) {
  Opened<Handle> folder = HoldSafeFolder(FolderOfPackageFile(from));
  if (!folder || FolderOfPackageFile(to) != FolderOfPackageFile(from))
    return false;
  // The source must be one of ours as any file used. A file of ours under the target name is
  // replaced in one step, so the name never goes missing; anything else there (a link, another
  // name of someone's file) is removed first, so the rename never lands on a name that someone
  // made lead elsewhere.
  if (Examine(from) != Entry::Ours)
    return false;
  uint32_t flags = win::MOVEFILE_WRITE_THROUGH_;
  switch (Examine(to)) {
    case Entry::Ours:
      flags |= win::MOVEFILE_REPLACE_EXISTING_;
      break;
    case Entry::Missing:
      break;
    case Entry::NotOurs:
      if (!RemoveEntry(to))
        return false;
      break;
    case Entry::Refused:
      return false;
  }
  // Written through: the new name must outlast a power cut as soon as it is answered.
  return Sys().MoveFileEx(from, to, flags);
}

}  // namespace lwp
