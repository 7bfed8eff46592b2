/*
 * Swaps a leading System32 folder of the running Windows for Sysnative when the process runs under
 * WOW64.
 */
#include "system/native_path.h"

#include "platform/platform.h"
#include "platform/system_services.h"

namespace lwp {

namespace {

char16_t Upper(char16_t c) {
  return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

bool StartsWithFolder(const std::u16string& path, const std::u16string& folder) {
  if (path.size() < folder.size())
    return false;
  for (size_t i = 0; i < folder.size(); ++i)
    if (Upper(path[i]) != Upper(folder[i]))
      return false;
  // The match must end at a separator or the path's end, so C:\Windows\System32Old does not count
  // as inside C:\Windows\System32.
  return path.size() == folder.size() || path[folder.size()] == u'\\';
}

}  // namespace

std::u16string NativeSystemPath(const std::u16string& path) {
  if (!Sys().system().IsWow64Process())
    return path;
  std::u16string windows = Sys().system().GetWindowsDirectory();
  if (windows.empty())
    return path;
  if (windows.back() != u'\\')
    windows.push_back(u'\\');
  const std::u16string system32 = windows + u"System32";
  if (!StartsWithFolder(path, system32))
    return path;
  // C:\Windows\system32\a.exe becomes C:\Windows\Sysnative\a.exe; the tail keeps its case.
  return windows + u"Sysnative" + path.substr(system32.size());
}

}  // namespace lwp
