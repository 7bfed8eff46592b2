// The package folder X:\WINPE belongs to administrators.
//
// The elevated program downloads, checks, deletes and boots what lies there, on PCs where
// ordinary users and their programs also live. So the folder is ours from its creation: made with
// a protected access list that lets only SYSTEM and Administrators change it, and a folder found
// with anything else is moved aside with all it holds, never used. Inside it, every package file
// is opened without following links, and a file we could not have made (a link, a file of more
// than one name, one that others own or may change) is removed, never taken over: a user can
// neither swap a file after it was checked, nor plant one for us to resume or read, nor point the
// program's writes and deletions at a file elsewhere.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/platform.h"

namespace lwp {

// SYSTEM and Administrators full control, Users read, for the folder and all it holds; nothing
// inherited from the drive's root; owned by Administrators.
FileSecurity PackageFolderSecurity();

// Whether only SYSTEM and Administrators can change an entry with this security: one of them
// owns it, it has an access list (none at all lets everyone do everything), and no allowing entry
// gives anyone else a right that writes, adds, deletes or rewrites the access list (entries that
// only pass to children count too).
bool OnlyAdministratorsMayChange(const FileSecurity& security);

enum class PackageFolderOutcome {
  Kept,      // a real folder that only administrators can change
  Created,   // there was none: made with PackageFolderSecurity
  Replaced,  // a link or a file of that name, or a folder others could change: moved aside with
             // its contents and a new folder made
  Failed,    // none of that worked: the folder must not be used
};

// Makes `folder` (the package folder, "C:\WINPE") safe to use, as described by the outcomes. A
// moved-aside entry is renamed "<folder>.untrusted-<n>" beside it, never deleted; the log says
// why and where it went.
PackageFolderOutcome SecurePackageFolder(const std::u16string& folder);

// For a folder of administrators that is not worth taking from anyone: made (one level) with
// PackageFolderSecurity when missing and then Created, Kept when it is a real folder that only
// administrators can change, and otherwise Failed with nothing touched: what is there stays as
// its owner left it.
PackageFolderOutcome KeepOrMakeFolder(const std::u16string& folder);

// The package folder of a package file path: everything before its last backslash.
std::u16string FolderOfPackageFile(const std::u16string& path);

// Opens a package file the way every use of one must: its folder is a real folder that only
// administrators can change (held open, undeletable, while the file is opened). What lies under
// the name is looked at first, without following it: a link, a file with more than one name, or
// one that anyone but administrators owns or may change is removed (its name, never what it
// leads to) and the open goes on as if there had been nothing (OPEN_EXISTING answers not found,
// OPEN_ALWAYS and CREATE_ALWAYS make a fresh file). A real folder of that name is refused. The
// handle answered is checked the same way (ERROR_CANT_ACCESS_FILE_ when it fails). `access`
// gains READ_CONTROL for the owner check. A file the open makes is owned by Administrators,
// whatever owner the token gives new files. Whatever is refused is logged with its reason.
//
// Together with the folder rule this means a file found here was made by administrators in a
// folder that was theirs at the time, so a partial download may be resumed from it. Not so in a
// folder that an earlier version took over in place: files planted there before were made the
// administrators' own and now pass for ours.
Result<std::unique_ptr<Handle>> OpenPackageFile(const std::u16string& path, uint32_t access,
                                                uint32_t share, uint32_t disposition);

// Removes what lies under a package file's name unless it is a file OpenPackageFile would use,
// for a writer that cannot go through it (a registry hive save makes its file itself). True when
// the name is free or holds one of ours.
bool DropPackageFileUnlessOurs(const std::u16string& path);

// Deletes a package file through a handle opened as above with DELETE: never a file a link leads
// to. A link of that name is removed itself (the link, not its target), a file of several names
// loses this name only. Succeeds when it is gone or was never there; otherwise the code of the
// step that failed (the folder's refusal, the open, the delete).
Result<> DeletePackageFile(const std::u16string& path);

// Renames a package file to another name in the same folder, written through: `from` must pass
// as ours. A file of ours under `to` is replaced in the same step (the name is never missing);
// anything else there is removed first (as DeletePackageFile does), so the rename never replaces
// a link or another file's name; a real folder there fails it. A refusal of ours answers
// ERROR_CANT_ACCESS_FILE_ (a missing source ERROR_FILE_NOT_FOUND_), else the failed call's code.
Result<> RenamePackageFile(const std::u16string& from, const std::u16string& to);

}  // namespace lwp
