// The program's tests of a drive letter. A letter is one UTF-16 unit, A-Z or a-z, 0 for none.
#pragma once

namespace lwp {

// A letter that names a present drive (its root has a drive type above DRIVE_NO_ROOT_DIR).
bool DriveLetterExists(char16_t letter);
// A letter that names a fixed drive.
bool IsFixedDriveLetter(char16_t letter);

}  // namespace lwp
