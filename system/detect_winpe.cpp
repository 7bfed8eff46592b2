// DetectWinPE: the signs by which the program knows it runs inside a WinPE rather than an
// installed Windows, tried from the most direct to the weakest.
#include <string>

#include "platform/files.h"
#include "platform/platform.h"
#include "system/path_table.h"
#include "system/registry.h"
#include "system/system_environment.h"
#include "text/format.h"

namespace lwp {

namespace {

const char16_t kControlKey[] = u"SYSTEM\\CurrentControlSet\\Control";

// A WinPE booted from a RAM disk or an image has a system volume that no disk holds.
bool SystemVolumeOnNoDisk() {
  char16_t name[kMaxPath];
  FormatToBuffer(name, u"\\\\.\\%c:", {WindowsDriveLetter()});
  auto volume = Sys().files().CreateFile(name, 0, win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_,
                                         win::OPEN_EXISTING_, 0);
  if (!volume)
    return false;
  if ((*volume)->GetDeviceNumber())
    return false;
  auto extents = (*volume)->GetVolumeDiskExtents(1);
  if (extents)
    return extents->empty();
  // A volume spread over several disks answers ERROR_MORE_DATA: it lies on disks all the same.
  return extents.error() != win::ERROR_MORE_DATA_;
}

bool WinPeControlKeyPresent() {
  auto cell = HklmReadDword(u"SYSTEM\\CurrentControlSet\\Control\\WinPE", u"InstRootDrive");
  return cell && *cell != 0;
}

// Any string of a REG_SZ or REG_MULTI_SZ value that contains `word` (exact case).
bool AnyStringContains(const char16_t* valueName, const std::u16string& word) {
  auto value = HklmReadValueSized(kControlKey, valueName);
  if (!value)
    return false;
  for (const std::u16string& text : value->Strings()) {
    if (text.find(word) != std::u16string::npos)
      return true;
  }
  return false;
}

}  // namespace

bool DetectWinPE() {
  if (SystemVolumeOnNoDisk())
    return true;
  if (WinPeControlKeyPresent())
    return true;
  if (AnyStringContains(u"SystemStartOptions", u"MININT"))
    return true;
  if (AnyStringContains(u"SystemBootDevice", u"RAMDISK"))
    return true;
  char16_t letter = WindowsDriveLetter();
  return letter == u'X' || letter == u'x';
}

}  // namespace lwp
