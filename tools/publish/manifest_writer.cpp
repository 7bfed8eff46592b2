/*
 * Builds the two manifests as XML text and turns text into the bytes that are stored. The builders
 * only name the code page in the declaration; the text matches it after ToCodePage has run with
 * the same number. ScrambleManifest works on single bytes, so it belongs after that conversion.
 */
#include "tools/publish/manifest_writer.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

#include "package/scramble_table.h"

namespace lwp {

namespace {

// One pass over the input, so the '&' of an entity just added is not escaped again.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Declaration(uint32_t codePage) {
  return "<?xml version=\"1.0\" encoding=\"" + XmlEncodingName(codePage) + "\"?>\r\n";
}

}  // namespace

std::string ScrambleManifest(std::string_view plain) {
  uint8_t inverse[256];
  // Inverts the table, so looking a stored byte up in ManifestScrambleTable gives the plain byte
  // back. This needs each byte value to occur once in the table; a value that is absent would
  // leave its slot unset.
  for (int b = 0; b < 256; ++b) inverse[ManifestScrambleTable[b]] = uint8_t(b);
  std::string stored(plain.size(), '\0');
  // The uint8_t cast keeps bytes above 0x7F from becoming negative indexes where char is signed.
  for (size_t i = 0; i < plain.size(); ++i) stored[i] = char(inverse[uint8_t(plain[i])]);
  return stored;
}

std::optional<std::string> ToCodePage(const std::string& utf8, uint32_t codePage) {
  std::string target = codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage);
  iconv_t converter = iconv_open(target.c_str(), "UTF-8");
  if (converter == iconv_t(-1))
    return std::nullopt;
  std::string out(utf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* next = out.data();
  size_t outLeft = out.size();
  size_t done = iconv(converter, &in, &inLeft, &next, &outLeft);
  // Closed before the result is tested, so the failing return does not leak it.
  iconv_close(converter);
  if (done == size_t(-1) || inLeft != 0)
    return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

std::string XmlEncodingName(uint32_t codePage) {
  switch (codePage) {
    case 65001:
      return "UTF-8";
    case 936:
      return "GBK";
    case 950:
      return "Big5";
    case 932:
      return "Shift_JIS";
    case 949:
      return "EUC-KR";
    default:
      // Code page 1252 becomes windows-1252.
      return "windows-" + std::to_string(codePage);
  }
}

std::string LocalManifestXml(const std::vector<ImageRecord>& images, uint32_t codePage) {
  std::string xml = Declaration(codePage) + "<WINPE>\r\n";
  int index = 1;
  for (const ImageRecord& image : images) {
    xml += "  <IMAGE INDEX=\"" + std::to_string(index++) + "\">\r\n";
    xml += "    <TITLE>" + Escape(image.title) + "</TITLE>\r\n";
    char crc[16];
    // Eight digits with leading zeros: 0x1F is written 0000001F.
    std::snprintf(crc, sizeof crc, "%08X", image.crc);
    xml += "    <CRC>" + std::string(crc) + "</CRC>\r\n";
    xml += "    <DOWNLOAD>" + Escape(image.url) + "</DOWNLOAD>\r\n";
    xml += "    <PATH>" + Escape(image.path) + "</PATH>\r\n";
    xml += "  </IMAGE>\r\n";
  }
  return xml + "</WINPE>\r\n";
}

std::string RemoteManifestXml(uint32_t crc, const std::string& url, const std::string& path,
                              uint32_t codePage) {
  char crcText[16];
  std::snprintf(crcText, sizeof crcText, "%08X", crc);
  return Declaration(codePage) + "<CONFIG>\r\n  <MAIN>\r\n    <CRC>" + crcText +
         "</CRC>\r\n    <DOWNLOAD>" + Escape(url) + "</DOWNLOAD>\r\n    <PATH>" + Escape(path) +
         "</PATH>\r\n  </MAIN>\r\n</CONFIG>\r\n";
}

}  // namespace lwp
