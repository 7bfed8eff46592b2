// The package folder X:\WINPE belongs to administrators.
//
// The elevated program downloads, checks, deletes and boots what lies there, on PCs where
// ordinary users and their programs also live. So the folder is made with a protected access
// list that lets only SYSTEM and Administrators change it, a folder found with anything else is
// repaired or moved aside, and every package file is opened without following links: a user can
// neither swap a file after it was checked nor point the program's writes and deletions at a
// file elsewhere.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace lwp {

// SYSTEM and Administrators full control, Users read, for the folder and all it holds; nothing
// inherited from the drive's root; owned by Administrators.
FileSecurity PackageFolderSecurity();

// Whether only SYSTEM and Administrators can change an entry with this security: one of them
// owns it and no allowing entry gives anyone else a right that writes, adds, deletes or rewrites
// the access list (entries that only pass to children count too).
bool OnlyAdministratorsMayChange(const FileSecurity& security);

enum class PackageFolderOutcome {
  Kept,      // a real folder that only administrators can change
  Created,   // there was none: made with PackageFolderSecurity
  Repaired,  // a real folder others could change: taken over and given PackageFolderSecurity
  Replaced,  // a link or a file of that name, or a folder that could not be repaired: moved aside
             // and a new folder made
  Failed,    // none of that worked: the folder must not be used
};

// Makes `folder` (the package folder, "C:\WINPE") safe to use, as described by the outcomes. A
// moved-aside entry is renamed "<folder>.untrusted-<n>" beside it, never deleted.
PackageFolderOutcome SecurePackageFolder(const std::u16string& folder);

// The package folder of a package file path: everything before its last backslash.
std::u16string FolderOfPackageFile(const std::u16string& path);

// Opens a package file the way every use of one must: its folder is a real folder that only
// administrators can change (held open, undeletable, while the file is opened), the file itself
// is opened without following a link and refused (ERROR_CANT_ACCESS_FILE_) when it is one, or
// when it is a folder, or when anyone but administrators could change it. `access` gains
// READ_CONTROL for the owner check.
Opened<Handle> OpenPackageFile(const std::u16string& path, uint32_t access, uint32_t share,
                               uint32_t disposition);

// Deletes a package file through a handle opened as above with DELETE: never a file a link leads
// to. A link of that name is removed itself (the link, not its target). True when it is gone or
// was never there.
bool DeletePackageFile(const std::u16string& path);

}  // namespace lwp
