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

// Takes ownership with the privilege the program enabled at start-up, then, as the owner,
// replaces the access list: two opens, since the right to rewrite the list comes with the
// ownership. Never through a link, and a folder only when `folder` says so.
bool TakeOver(const std::u16string& path, const FileSecurity& list, bool folder) {
  const uint32_t flags = folder ? kEntryItself : win::FILE_FLAG_OPEN_REPARSE_POINT_;
  auto isExpected = [folder](Handle& entry) {
    std::optional<uint32_t> attributes = entry.Attributes();
    return attributes && !(*attributes & win::FILE_ATTRIBUTE_REPARSE_POINT_) &&
           bool(*attributes & win::FILE_ATTRIBUTE_DIRECTORY_) == folder;
  };
  {
    Opened<Handle> entry =
        Sys().CreateFile(path, win::WRITE_OWNER_, kShareAll, win::OPEN_EXISTING_, flags);
    if (!entry || !isExpected(*entry.object) || !entry.object->SetOwner(kSidAdministrators))
      return false;
  }
  Opened<Handle> entry = Sys().CreateFile(path, win::READ_CONTROL_ | win::WRITE_DAC_, kShareAll,
                                          win::OPEN_EXISTING_, flags);
  return entry && isExpected(*entry.object) && entry.object->SetAccessList(list);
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
      if (TakeOver(folder, PackageFolderSecurity(), true) && Inspect(folder) == Found::Safe)
        return PackageFolderOutcome::Repaired;
      break;
    case Found::NotAFolder:
      break;
  }
  if (MoveAside(folder) && Sys().CreateDirectoryWithSecurity(folder, PackageFolderSecurity()))
    return PackageFolderOutcome::Replaced;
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
  auto open = [&] {
    return Sys().CreateFile(path, access | win::READ_CONTROL_, share, disposition,
                            win::FILE_ATTRIBUTE_NORMAL_ | win::FILE_FLAG_OPEN_REPARSE_POINT_);
  };
  Opened<Handle> file = open();
  // A file someone closed to administrators is taken over first, as any other of theirs.
  if (!file && file.error == win::ERROR_ACCESS_DENIED_ && TakeOver(path, FileSecurity{}, false))
    file = open();
  if (!file)
    return file;
  std::optional<uint32_t> attributes = file.object->Attributes();
  if (!attributes ||
      (*attributes & (win::FILE_ATTRIBUTE_REPARSE_POINT_ | win::FILE_ATTRIBUTE_DIRECTORY_)))
    return Refused(win::ERROR_CANT_ACCESS_FILE_);
  std::optional<FileSecurity> security = file.object->GetSecurity();
  if (security && OnlyAdministratorsMayChange(*security))
    return file;
  // Owned by administrators, with no entries of its own: only what the folder passes on.
  if (!TakeOver(path, FileSecurity{}, false))
    return Refused(win::ERROR_CANT_ACCESS_FILE_);
  security = file.object->GetSecurity();
  if (!security || !OnlyAdministratorsMayChange(*security))
    return Refused(win::ERROR_CANT_ACCESS_FILE_);
  return file;
}

bool DeletePackageFile(const std::u16string& path) {
  Opened<Handle> folder = HoldSafeFolder(FolderOfPackageFile(path));
  if (!folder)
    return false;
  Opened<Handle> entry =
      Sys().CreateFile(path, win::DELETE_, kShareAll, win::OPEN_EXISTING_, kEntryItself);
  if (!entry)
    return IsMissing(entry.error);
  std::optional<uint32_t> attributes = entry.object->Attributes();
  if (!attributes)
    return false;
  // A real folder of that name is not the program's to remove; a link of any kind is.
  if ((*attributes & win::FILE_ATTRIBUTE_DIRECTORY_) &&
      !(*attributes & win::FILE_ATTRIBUTE_REPARSE_POINT_))
    return false;
  return entry.object->DeleteOnClose();
}

}  // namespace lwp
