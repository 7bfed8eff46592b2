// Writing the two package manifests: plain XML in the target machines' ANSI code page, stored
// scrambled. The reading side is package/manifest.h; this is the only writer of the scramble
// table's inverse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lwp {

// The stored bytes of a plain manifest: each byte p becomes the byte whose table entry is p.
std::string ScrambleManifest(std::string_view plain);

// UTF-8 text in the Windows ANSI code page `codePage` (936, 1252, 65001...); nothing when a
// character has no place in it or the code page is unknown.
std::optional<std::string> ToCodePage(const std::string& utf8, uint32_t codePage);

// The encoding named in the XML declaration for a code page.
std::string XmlEncodingName(uint32_t codePage);

// One IMAGE of the local manifest; the texts are already in the manifest's code page.
struct ImageRecord {
  std::string title;
  std::string url;
  std::string path;
  uint32_t crc = 0;
};

// The plain XML of the local manifest: IMAGE elements with INDEX 1, 2, ... in the given order.
std::string LocalManifestXml(const std::vector<ImageRecord>& images, uint32_t codePage);

// The plain XML of the remote manifest: its MAIN entry naming the local manifest.
std::string RemoteManifestXml(uint32_t crc, const std::string& url, const std::string& path,
                              uint32_t codePage);

}  // namespace lwp
