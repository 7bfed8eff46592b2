// Reading the package manifests: both are stored scrambled (see scramble_table.h); once
// descrambled they are XML, parsed by TinyXML with its encoding detection. Their texts are in
// the machine's ANSI code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "package/package_entry.h"

class TiXmlDocument;
class TiXmlElement;

namespace lwp {

// No real manifest comes near these: a larger one is refused before it is read whole or parsed.
inline constexpr size_t kMaxManifestBytes = 1024 * 1024;
// The elements of a manifest nest three deep (root, IMAGE or MAIN, their texts).
inline constexpr size_t kMaxManifestDepth = 16;

// A manifest as the program uses it, whichever of the two it is: the remote manifest's MAIN
// entry (the local manifest's CRC, URL and PATH texts, each as written), and the local
// manifest's IMAGE entries in order. Everything outside package/ reads manifests through this
// value; TinyXML stays inside package/.
struct ManifestMain {
  std::optional<std::string> crc, url, path;  // none when the child is missing or empty
};
struct ManifestImage {
  bool inUse = false;  // INDEX not 0 (IndexInUse)
  // The package entry of an image in use (ReadPackageEntry: none when it is incomplete or
  // unsafe, which the reading logs); images not in use are never read further.
  std::optional<PackageEntry> entry;
};
struct Manifest {
  std::optional<ManifestMain> main;  // the first MAIN element under the root
  std::vector<ManifestImage> images;
};

// The one reader: scrambled manifest bytes as a Manifest; nothing when they do not parse
// (ParseScrambledBuffer) or hold no root element.
std::optional<Manifest> ReadManifest(const uint8_t* bytes, size_t length);

// The XML text of scrambled manifest bytes: every byte descrambled, the text ended at the first
// byte that descrambles to 0, each CR LF and each lone CR turned into LF.
std::string DescrambleManifest(const uint8_t* bytes, size_t length);

// Parses a scrambled manifest held in memory (the remote one). True when TinyXML reports no
// error; false without parsing for more than kMaxManifestBytes or a nesting past
// kMaxManifestDepth.
bool ParseScrambledBuffer(TiXmlDocument& document, const uint8_t* bytes, size_t length);

// Reads a scrambled manifest file (the local one) whole, in one read, and parses it. False when
// the file cannot be opened as a package file with the sharing `share` (a link, or in a folder
// others may change: see OpenPackageFile), is empty, larger than kMaxManifestBytes or cannot be
// read, or does not parse.
bool LoadScrambledPackageFile(TiXmlDocument& document, const std::u16string& path, uint32_t share);

// The same, the way the download window reads it: the path in the ANSI code page, as the window
// hands it over, opened with read and write sharing.
bool LoadScrambledFile(TiXmlDocument& document, const char* ansiPath);

// The text of the first child element of `parent` named `name` (names match exactly): the value
// of that element's first child node. Null when the element is absent or has no content.
const char* ElementText(const TiXmlElement* parent, const char* name);

// A CRC text read as the C format "%X" reads it: leading white space, an optional 0x or 0X,
// hexadecimal digits of either case up to the first other character; 0 when there is no digit.
uint32_t ReadHexCrc(const char* text);
// The same, but nothing for a text without a hexadecimal digit: a package entry whose CRC text
// names no value is incomplete rather than a file expected to be empty.
std::optional<uint32_t> ParseHexCrc(const char* text);

// Whether an IMAGE element is in use: its INDEX attribute, read as atoi reads a decimal number
// (leading white space, a sign, digits up to the first other character), is not 0.
bool IndexInUse(const TiXmlElement* image);

}  // namespace lwp
