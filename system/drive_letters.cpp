/*
 * Classifies a drive letter by the type the platform reports for its root folder, once anything
 * but an ASCII letter is ruled out.
 */
#include "system/drive_letters.h"

#include <string>

#include "platform/platform.h"
#include "platform/storage.h"

namespace lwp {

namespace {

bool IsLetter(char16_t letter) {
  return (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
}

uint32_t DriveTypeOfLetter(char16_t letter) {
  std::u16string root{letter, u':', u'\\'};
  return Sys().storage().GetDriveType(root);
}

}  // namespace

bool DriveLetterExists(char16_t letter) {
  // Types 0 (unknown) and 1 (no root) both fail this comparison.
  return IsLetter(letter) && DriveTypeOfLetter(letter) > win::DRIVE_NO_ROOT_DIR_;
}

bool IsFixedDriveLetter(char16_t letter) {
  return IsLetter(letter) && DriveTypeOfLetter(letter) == win::DRIVE_FIXED_;
}

}  // namespace lwp
