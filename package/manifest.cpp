#include "package/manifest.h"

#include <tinyxml.h>

#include <limits>
#include <vector>

#include "package/scramble_table.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "system/code_page.h"
#include "system/package_folder.h"
#include "text/hex.h"
#include "text/xml_depth.h"
#include "text/xml_text.h"

namespace lwp {

namespace {

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string DescrambleManifest(const uint8_t* bytes, size_t length) {
  std::string text;
  text.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    char c = char(ManifestScrambleTable[bytes[i]]);
    if (c == '\0')
      break;
    if (c == '\r') {
      // A CR LF pair and a lone CR both become one LF.
      text.push_back('\n');
      if (i + 1 < length && ManifestScrambleTable[bytes[i + 1]] == '\n')
        ++i;
      continue;
    }
    text.push_back(c);
  }
  return text;
}

bool ParseScrambledBuffer(TiXmlDocument& document, const uint8_t* bytes, size_t length) {
  if ((!bytes && length) || length > kMaxManifestBytes)
    return false;
  std::string plain = DescrambleManifest(bytes, length);
  if (!XmlNestsAtMost(plain, kMaxManifestDepth))
    return false;
  std::string text = XmlParserText(plain);
  document.Clear();
  document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  return !document.Error();
}

bool LoadScrambledPackageFile(TiXmlDocument& document, const std::u16string& path, uint32_t share) {
  // A manifest decides what is downloaded into and booted from the package folder: it is read
  // only from a folder of administrators and never through a link (OpenPackageFile).
  Result<std::unique_ptr<Handle>> file =
      OpenPackageFile(path, win::GENERIC_READ_, share, win::OPEN_EXISTING_);
  if (!file)
    return false;
  Result<uint64_t> length = (*file)->Size();
  if (!length || *length == 0 || *length > kMaxManifestBytes)
    return false;
  Result<std::vector<uint8_t>> bytes = (*file)->Read(uint32_t(*length));
  if (!bytes || bytes->size() != *length)
    return false;
  file->reset();
  return ParseScrambledBuffer(document, bytes->data(), bytes->size());
}

bool LoadScrambledFile(TiXmlDocument& document, const char* ansiPath) {
  std::optional<std::u16string> path = AnsiToWide(ansiPath);
  // Read sharing and write sharing, as the C library opens a file for reading: a download that
  // holds the file without sharing keeps this open from succeeding, and the other way round.
  return path &&
         LoadScrambledPackageFile(document, *path, win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_);
}

std::optional<Manifest> ReadManifest(const uint8_t* bytes, size_t length) {
  TiXmlDocument document;
  if (!ParseScrambledBuffer(document, bytes, length))
    return std::nullopt;
  const TiXmlElement* root = document.FirstChildElement();
  if (!root)
    return std::nullopt;
  Manifest manifest;
  if (const TiXmlElement* main = root->FirstChildElement("MAIN")) {
    auto text = [main](const char* name) -> std::optional<std::string> {
      const char* value = ElementText(main, name);
      return value ? std::optional<std::string>(value) : std::nullopt;
    };
    manifest.main = ManifestMain{text("CRC"), text("DOWNLOAD"), text("PATH")};
  }
  for (const TiXmlElement* image = root->FirstChildElement("IMAGE"); image;
       image = image->NextSiblingElement("IMAGE")) {
    ManifestImage read;
    read.inUse = IndexInUse(image);
    if (read.inUse)
      read.entry = ReadPackageEntry(image);
    manifest.images.push_back(std::move(read));
  }
  return manifest;
}

const char* ElementText(const TiXmlElement* parent, const char* name) {
  if (!parent)
    return nullptr;
  const TiXmlElement* element = parent->FirstChildElement(name);
  if (!element)
    return nullptr;
  const TiXmlNode* first = element->FirstChild();
  if (!first)
    return nullptr;
  const char* value = first->Value();
  return value && *value ? value : nullptr;
}

uint32_t ReadHexCrc(const char* text) {
  if (!text)
    return 0;
  const char* p = text;
  while (IsCSpace(*p)) ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigitValue(p[2]) >= 0)
    p += 2;
  uint32_t value = 0;
  // Digits past the eighth shift the first ones out, as the conversion into 32 bits does.
  for (int digit; (digit = HexDigitValue(*p)) >= 0; ++p) value = value << 4 | uint32_t(digit);
  return value;
}

std::optional<uint32_t> ParseHexCrc(const char* text) {
  if (!text)
    return std::nullopt;
  const char* p = text;
  while (IsCSpace(*p)) ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigitValue(p[2]) >= 0)
    p += 2;
  if (HexDigitValue(*p) < 0)
    return std::nullopt;
  return ReadHexCrc(text);
}

bool IndexInUse(const TiXmlElement* image) {
  const char* text = image ? image->Attribute("INDEX") : nullptr;
  if (!text)
    return false;
  const char* p = text;
  while (IsCSpace(*p)) ++p;
  if (*p == '+' || *p == '-')
    ++p;
  // The number is not 0 exactly when one of its digits is not; reading it this way needs no
  // arithmetic, so no length of digits can overflow into a wrong answer.
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (*p != '0')
      return true;
  }
  return false;
}

}  // namespace lwp
