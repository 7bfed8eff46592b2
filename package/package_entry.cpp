#include "package/package_entry.h"

#include <tinyxml.h>

#include <cstring>

#include "package/manifest.h"
#include "system/code_page.h"
#include "system/run_log.h"
#include "system/system_environment.h"

namespace lwp {

namespace {

char16_t AsciiUpper(char16_t c) {
  return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

bool SameAsciiIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
      return false;
  }
  return true;
}

// Names that open a device instead of a file in any folder, with or without an extension.
bool IsDeviceName(std::u16string_view name) {
  std::u16string_view base = name.substr(0, name.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
    if (SameAsciiIgnoringCase(base, device))
      return true;
  }
  if (base.size() == 4 && (SameAsciiIgnoringCase(base.substr(0, 3), u"COM") ||
                           SameAsciiIgnoringCase(base.substr(0, 3), u"LPT"))) {
    char16_t digit = base[3];
    return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
           digit == u'\u00B3';
  }
  return false;
}

bool IsPlainFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..")
    return false;
  for (char16_t c : name) {
    if (c < 0x20 || c == 0x7F)
      return false;
    if (std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos)
      return false;
  }
  // Windows drops trailing dots and blanks, so such a name would be another file's name.
  if (name.back() == u'.' || name.back() == u' ')
    return false;
  return !IsDeviceName(name);
}

bool EndsWithIgnoringCase(std::u16string_view name, std::u16string_view end) {
  return name.size() >= end.size() &&
         SameAsciiIgnoringCase(name.substr(name.size() - end.size()), end);
}

bool StartsWithIgnoringCase(std::u16string_view name, std::u16string_view start) {
  return name.size() >= start.size() && SameAsciiIgnoringCase(name.substr(0, start.size()), start);
}

// The name in "<drive>:\WINPE\<name>" (the folder in any case); nothing for any other path.
std::optional<std::u16string_view> NameInPackageFolder(const std::u16string& path, char16_t drive) {
  bool letter = (drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z');
  static constexpr std::u16string_view folder = u":\\WINPE\\";
  if (!letter || path.size() < 1 + folder.size() || path[0] != drive ||
      !SameAsciiIgnoringCase(std::u16string_view(path).substr(1, folder.size()), folder))
    return std::nullopt;
  return std::u16string_view(path).substr(1 + folder.size());
}

template <size_t N, typename Unit>
bool CopyIntoField(Unit (&field)[N], const std::basic_string<Unit>& text) {
  if (text.size() >= N)
    return false;
  std::memcpy(field, text.data(), text.size() * sizeof(Unit));
  field[text.size()] = Unit(0);
  return true;
}

}  // namespace

bool IsProgramOwnFileName(std::u16string_view name) {
  // The names are those of boot/install_record.h (kStoreCopyName), boot/efi_refresh.cpp (the
  // originals and their side copies), download/ (DownloadPartPath, ResumeRecordPath) and the run
  // log (kRunLogName); package/ sees none of those layers but the log's.
  const std::u16string log = kRunLogName;
  // The local copy of the publisher's statement (package/signed_package.h) too: a manifest that
  // could name it would have the download replace what vouches for the package.
  if (SameAsciiIgnoringCase(name, u"BCD.before") || SameAsciiIgnoringCase(name, log) ||
      SameAsciiIgnoringCase(name, log + u".old") || SameAsciiIgnoringCase(name, u"localwinpe.sig"))
    return true;
  if (StartsWithIgnoringCase(name, u"original-") && EndsWithIgnoringCase(name, u".efi"))
    return true;
  for (const char16_t* suffix : {u".part", u".resume", u".lwpnew"})
    if (EndsWithIgnoringCase(name, suffix))
      return true;
  // On a volume that keeps short names, "BCDBEF~1" or "LOCALW~1.LOG" opens the file whose long
  // name is reserved above. No package file needs such a name.
  for (size_t i = 0; i + 1 < name.size(); ++i)
    if (name[i] == u'~' && name[i + 1] >= u'0' && name[i + 1] <= u'9')
      return true;
  return false;
}

bool IsPackageFilePath(const std::u16string& path, char16_t drive) {
  std::optional<std::u16string_view> name = NameInPackageFolder(path, drive);
  return name && IsPlainFileName(*name) && !IsProgramOwnFileName(*name);
}

std::optional<std::u16string> ReadPackagePath(const char* text) {
  std::optional<std::u16string> path = AnsiToWide(text);
  if (!path || path->empty() || path->size() >= kEntryFieldUnits)
    return std::nullopt;
  char16_t drive = WindowsDriveLetter();
  (*path)[0] = drive;
  std::optional<std::u16string_view> name = NameInPackageFolder(*path, drive);
  if (!name || !IsPlainFileName(*name)) {
    LogLine(u"manifest entry refused: " + *path +
            u" is not a plain file directly inside \\WINPE\\");
    return std::nullopt;
  }
  if (IsProgramOwnFileName(*name)) {
    LogLine(u"manifest entry refused: " + *path +
            u" is a name the program keeps for its own files");
    return std::nullopt;
  }
  return path;
}

std::optional<PackageEntry> ReadPackageEntry(const TiXmlElement* image) {
  const char* title = ElementText(image, "TITLE");
  const char* crc = ElementText(image, "CRC");
  const char* url = ElementText(image, "DOWNLOAD");
  const char* pathText = ElementText(image, "PATH");
  if (!title || !crc || !url || !pathText)
    return std::nullopt;

  std::optional<uint32_t> expected = ParseHexCrc(crc);
  if (!expected)
    return std::nullopt;
  PackageEntry entry;
  entry.crc = *expected;
  std::optional<std::u16string> path = ReadPackagePath(pathText);
  std::optional<std::u16string> name = AnsiToWide(title);
  if (!path || !name || !CopyIntoField(entry.path, *path) || !CopyIntoField(entry.title, *name) ||
      !CopyIntoField(entry.url, std::string(url))) {
    return std::nullopt;
  }
  return entry;
}

}  // namespace lwp
