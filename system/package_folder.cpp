#include "system/package_folder.h"

#include <utility>

#include "platform/files.h"
#include "system/run_log.h"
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

// An account as a person reads it in the log: the well-known ones by name, others by their
// security identifier, which Windows' own tools resolve.
std::u16string AccountName(const std::u16string& sid) {
  static constexpr std::pair<const char16_t*, const char16_t*> kKnown[] = {
      {kSidSystem, u"SYSTEM"},     {kSidAdministrators, u"Administrators"},
      {kSidUsers, u"Users"},       {kSidAuthenticatedUsers, u"Authenticated Users"},
      {kSidEveryone, u"Everyone"}, {kSidCreatorOwner, u"CREATOR OWNER"}};
  for (const auto& [known, name] : kKnown)
    if (sid == known)
      return name;
  return sid.empty() ? u"an account not named" : sid;
}

// Why an entry with this security is not the administrators' alone; empty when it is. A missing
// list is the widest of all: it lets everyone do everything.
std::u16string OthersMayChangeBecause(const FileSecurity& security) {
  if (security.nullList)
    return u"no access list, so everyone may change it";
  if (!IsAdministration(security.owner))
    return u"owned by " + AccountName(security.owner);
  for (const AccessEntry& e : security.entries)
    if (e.allow && !IsAdministration(e.sid) && (e.mask & kChangingRights) != 0)
      return AccountName(e.sid) + u" may change it";
  return u"";
}

// A folder where a package file's name should be: never removed as a file would be.
constexpr WinError kNotAFile = 267;  // ERROR_DIRECTORY

bool IsMissing(WinError error) {
  return error == win::ERROR_FILE_NOT_FOUND_ || error == win::ERROR_PATH_NOT_FOUND_;
}

// What lies under a name and, when it may not be used, why (for the log).
template <typename Kind>
struct Verdict {
  Kind kind;
  std::u16string why;
};

enum class Found { Missing, Safe, Unsafe };

// Why a folder entry, opened as itself, is not a real folder of administrators; empty when it is.
std::u16string NotOurFolderBecause(Handle& entry) {
  Result<uint32_t> attributes = entry.Attributes();
  if (!attributes)
    return u"its attributes cannot be read";
  if (*attributes & win::FILE_ATTRIBUTE_REPARSE_POINT_)
    return u"a link";
  if (!(*attributes & win::FILE_ATTRIBUTE_DIRECTORY_))
    return u"a file, not a folder";
  Result<FileSecurity> security = entry.GetSecurity();
  if (!security)
    return u"its owner and access list cannot be read";
  return OthersMayChangeBecause(*security);
}

Verdict<Found> Inspect(const std::u16string& folder) {
  Result<std::unique_ptr<Handle>> entry = Sys().files().CreateFile(
      folder, win::READ_CONTROL_, kShareAll, win::OPEN_EXISTING_, kEntryItself);
  if (!entry) {
    if (IsMissing(entry.error()))
      return {Found::Missing, u""};
    return {Found::Unsafe,
            Format(u"it cannot be looked at: Windows error %u", {unsigned(entry.error())})};
  }
  std::u16string why = NotOurFolderBecause(**entry);
  return {why.empty() ? Found::Safe : Found::Unsafe, why};
}

// The name the folder was moved to, empty when it could not be moved.
std::u16string MoveAside(const std::u16string& folder) {
  for (int n = 1; n <= 99; ++n) {
    std::u16string aside = folder + u".untrusted-" + Format(u"%d", {n});
    Result<> moved = Sys().files().MoveFileEx(folder, aside, 0);
    if (moved)
      return aside;
    if (moved.error() != win::ERROR_ALREADY_EXISTS_ && moved.error() != win::ERROR_FILE_EXISTS_)
      return u"";
  }
  return u"";
}

// Every package file the program does not use, with the reason: a person looking into a failed
// download or a missing file finds who else had a hand in it.
void LogRefused(const std::u16string& path, const std::u16string& why,
                const std::u16string& outcome) {
  LogLine(u"package file " + path + u" refused (" + why + u"): " + outcome);
}

// The package folder, checked and held open so that it cannot be renamed or replaced while a
// file in it is opened. A folder that fails the check refuses `file`, and the log says why.
Result<std::unique_ptr<Handle>> HoldSafeFolder(const std::u16string& folder,
                                               const std::u16string& file) {
  Result<std::unique_ptr<Handle>> held = Sys().files().CreateFile(
      folder, win::GENERIC_READ_, win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_,
      win::OPEN_EXISTING_, kEntryItself);
  if (!held)
    return held;
  if (std::u16string why = NotOurFolderBecause(**held); !why.empty()) {
    LogRefused(file, u"its folder: " + why, u"not used");
    return Fail(win::ERROR_CANT_ACCESS_FILE_);
  }
  return held;
}

Result<std::unique_ptr<Handle>> Refused(WinError error) {
  return Fail(error);
}

// A file the program may use: a plain file, not a link; only administrators can change it; and
// it has this one name, so no name elsewhere (a user's own, or a system file's) reaches the same
// data: writing or deleting through us never changes a file we did not make. Answers why it is
// not, empty when it is.
// Why the file is not one of ours; empty when it is. `cannotTell` is set when a read failed, so
// that the answer is no proof that someone else made it.
std::u16string NotOursBecause(Handle& file, bool* cannotTell = nullptr) {
  auto unknown = [cannotTell](const char16_t* why) {
    if (cannotTell)
      *cannotTell = true;
    return std::u16string(why);
  };
  Result<uint32_t> attributes = file.Attributes();
  if (!attributes)
    return unknown(u"its attributes cannot be read");
  if (*attributes & win::FILE_ATTRIBUTE_REPARSE_POINT_)
    return u"a link";
  if (*attributes & win::FILE_ATTRIBUTE_DIRECTORY_)
    return u"a folder";
  Result<uint32_t> links = file.LinkCount();
  if (!links)
    return unknown(u"its names cannot be counted");
  if (*links != 1)
    return Format(u"a file of %u names", {unsigned(*links)});
  Result<FileSecurity> security = file.GetSecurity();
  if (!security)
    return unknown(u"its owner and access list cannot be read");
  return OthersMayChangeBecause(*security);
}

enum class Entry { Missing, Ours, NotOurs, Refused };

// What lies under a package file's name, looked at without following it and without data
// access, so that no share mode of an open handle stands in the way. A real folder of that name
// is not the program's to remove: it is refused.
Verdict<Entry> Examine(const std::u16string& path) {
  Result<std::unique_ptr<Handle>> entry = Sys().files().CreateFile(
      path, win::READ_CONTROL_, kShareAll, win::OPEN_EXISTING_, kEntryItself);
  if (!entry) {
    if (IsMissing(entry.error()))
      return {Entry::Missing, u""};
    // A file that cannot be looked at is neither used nor removed: an elevated administrator's
    // backup rights open any file for this look, so a refusal says nothing of who owns it (a
    // file being deleted, a failing disk), and removing on its word could take the image of the
    // entry the PC is to start next.
    return {Entry::Refused,
            Format(u"it cannot be looked at: Windows error %u", {unsigned(entry.error())})};
  }
  Result<uint32_t> attributes = (*entry)->Attributes();
  if (!attributes)
    return {Entry::Refused, u"its attributes cannot be read"};
  if ((*attributes & win::FILE_ATTRIBUTE_DIRECTORY_) &&
      !(*attributes & win::FILE_ATTRIBUTE_REPARSE_POINT_))
    return {Entry::Refused, u"a folder of that name"};
  // A read that fails proves nothing: the file is neither used nor removed on its word.
  bool cannotTell = false;
  std::u16string why = NotOursBecause(**entry, &cannotTell);
  if (cannotTell)
    return {Entry::Refused, why};
  return {why.empty() ? Entry::Ours : Entry::NotOurs, why};
}

// Removes the name through a handle of the entry itself: a link goes, not what it leads to, and
// a file of several names loses this one, its data staying with the others. Succeeds when it is
// gone or was never there; a real folder of that name is not removed (ERROR_DIRECTORY_). The
// caller holds the folder.
Result<> RemoveEntry(const std::u16string& path) {
  Result<std::unique_ptr<Handle>> entry =
      Sys().files().CreateFile(path, win::DELETE_, kShareAll, win::OPEN_EXISTING_, kEntryItself);
  if (!entry)
    return IsMissing(entry.error()) ? Result<>() : Fail(entry.error());
  Result<uint32_t> attributes = (*entry)->Attributes();
  if (!attributes)
    return Fail(attributes.error());
  if ((*attributes & win::FILE_ATTRIBUTE_DIRECTORY_) &&
      !(*attributes & win::FILE_ATTRIBUTE_REPARSE_POINT_))
    return Fail(kNotAFile);
  return (*entry)->DeleteOnClose();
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
  return OthersMayChangeBecause(security).empty();
}

PackageFolderOutcome SecurePackageFolder(const std::u16string& folder) {
  const Verdict<Found> found = Inspect(folder);
  switch (found.kind) {
    case Found::Safe:
      return PackageFolderOutcome::Kept;
    case Found::Missing:
      return Sys().files().CreateDirectoryWithSecurity(folder, PackageFolderSecurity())
                 ? PackageFolderOutcome::Created
                 : PackageFolderOutcome::Failed;
    case Found::Unsafe:
      break;
  }
  // Whatever others could change is theirs, contents and all: a fixed access list would not
  // undo a file they planted or a name they linked elsewhere, so nothing of it is ever used.
  // Someone will look for what was there: the log says why it went and where.
  const std::u16string aside = MoveAside(folder);
  if (aside.empty()) {
    LogLine(u"package folder " + folder + u" refused (" + found.why +
            u"): it could not be moved aside");
    return PackageFolderOutcome::Failed;
  }
  LogLine(u"package folder " + folder + u" refused (" + found.why + u"): moved aside as " + aside +
          u" and made anew");
  if (Sys().files().CreateDirectoryWithSecurity(folder, PackageFolderSecurity()))
    return PackageFolderOutcome::Replaced;
  return PackageFolderOutcome::Failed;
}

PackageFolderOutcome KeepOrMakeFolder(const std::u16string& folder) {
  switch (Inspect(folder).kind) {
    case Found::Safe:
      return PackageFolderOutcome::Kept;
    case Found::Missing:
      if (Sys().files().CreateDirectoryWithSecurity(folder, PackageFolderSecurity()))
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

namespace {

// Clears a name that holds what the program may not use, before anything is made under it.
// True when the name is free or holds one of ours; every refusal is logged with its reason.
bool Clear(const std::u16string& path, const Verdict<Entry>& entry) {
  switch (entry.kind) {
    case Entry::Missing:
    case Entry::Ours:
      return true;
    case Entry::NotOurs: {
      const bool removed = bool(RemoveEntry(path));
      LogRefused(path, entry.why, removed ? u"removed" : u"could not be removed");
      return removed;
    }
    case Entry::Refused:
      LogRefused(path, entry.why, u"left as it is");
      return false;
  }
  return false;
}

bool ClearUnlessOurs(const std::u16string& path) {
  return Clear(path, Examine(path));
}

}  // namespace

Result<std::unique_ptr<Handle>> OpenPackageFile(const std::u16string& path, uint32_t access,
                                                uint32_t share, uint32_t disposition) {
  Result<std::unique_ptr<Handle>> folder = HoldSafeFolder(FolderOfPackageFile(path), path);
  if (!folder)
    return Refused(folder.error());
  // Before the open itself: a truncating or writing open must never reach a file not checked.
  if (!ClearUnlessOurs(path))
    return Refused(win::ERROR_CANT_ACCESS_FILE_);
  // A file this makes is the administrators' from its first instant, named in the open itself.
  // Under the security policy "Default owner for objects created by members of the
  // Administrators group" = "Object creator" the token's default owner is the administrator's own
  // account; a file owned by it is not the administrators' alone, since that account's programs
  // that run without elevation hold it too and, as the owner, may rewrite its access list. So
  // what the program accepts is never widened to its own account: it makes its files owned by
  // Administrators (a group an elevated administrator's token may make owner), which the check
  // below accepts on every PC, and a file someone else owns stays refused. Setting the owner
  // after the open would leave a moment in which the file is that account's.
  Result<std::unique_ptr<Handle>> file = Sys().files().CreateFileOwned(
      path, access | win::READ_CONTROL_, share, disposition,
      win::FILE_ATTRIBUTE_NORMAL_ | win::FILE_FLAG_OPEN_REPARSE_POINT_, kSidAdministrators);
  if (!file)
    return file;
  // And on the very handle answered: only administrators can add a name to this folder, but
  // what the first look saw is not what is used.
  if (std::u16string why = NotOursBecause(**file); !why.empty()) {
    LogRefused(path, why, u"not used");
    return Refused(win::ERROR_CANT_ACCESS_FILE_);
  }
  return file;
}

bool DropPackageFileUnlessOurs(const std::u16string& path) {
  Result<std::unique_ptr<Handle>> folder = HoldSafeFolder(FolderOfPackageFile(path), path);
  return folder && ClearUnlessOurs(path);
}

Result<> DeletePackageFile(const std::u16string& path) {
  Result<std::unique_ptr<Handle>> folder = HoldSafeFolder(FolderOfPackageFile(path), path);
  if (!folder)
    return Fail(folder.error());
  return RemoveEntry(path);
}

Result<> RenamePackageFile(const std::u16string& from, const std::u16string& to) {
  Result<std::unique_ptr<Handle>> folder = HoldSafeFolder(FolderOfPackageFile(from), from);
  if (!folder)
    return Fail(folder.error());
  if (FolderOfPackageFile(to) != FolderOfPackageFile(from))
    return Fail(win::ERROR_CANT_ACCESS_FILE_);
  // The source must be one of ours as any file used. A file of ours under the target name is
  // replaced in one step, so the name never goes missing; anything else there (a link, another
  // name of someone's file) is removed first, so the rename never lands on a name that someone
  // made lead elsewhere.
  if (const Verdict<Entry> source = Examine(from); source.kind != Entry::Ours) {
    if (source.kind == Entry::Missing)
      return Fail(win::ERROR_FILE_NOT_FOUND_);
    LogRefused(from, source.why, u"not renamed");
    return Fail(win::ERROR_CANT_ACCESS_FILE_);
  }
  uint32_t flags = win::MOVEFILE_WRITE_THROUGH_;
  const Verdict<Entry> target = Examine(to);
  if (target.kind == Entry::Ours)
    flags |= win::MOVEFILE_REPLACE_EXISTING_;
  else if (!Clear(to, target))
    return Fail(win::ERROR_CANT_ACCESS_FILE_);
  // Written through: the new name must outlast a power cut as soon as it is answered.
  return Sys().files().MoveFileEx(from, to, flags);
}

}  // namespace lwp
