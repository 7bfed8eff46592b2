// Reading the package manifests: both are stored scrambled (see scramble_table.h); once
// descrambled they are XML, parsed by TinyXML with its encoding detection. Their texts are in
// the machine's ANSI code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TiXmlDocument;
class TiXmlElement;

namespace lwp {

// The XML text of scrambled manifest bytes: every byte descrambled, the text ended at the first
// byte that descrambles to 0, each CR LF and each lone CR turned into LF.
std::string DescrambleManifest(const uint8_t* bytes, size_t length);

// Parses a scrambled manifest held in memory (the remote one). True when TinyXML reports no
// error.
bool ParseScrambledBuffer(TiXmlDocument& document, const uint8_t* bytes, size_t length);

// Reads a scrambled manifest file (the local one) whole, in one read, and parses it. False when
// the file cannot be opened, is empty or cannot be read, or does not parse. The path is in the
// ANSI code page, as the window hands it over.
bool LoadScrambledFile(TiXmlDocument& document, const char* ansiPath);

// The text of the first child element of `parent` named `name` (names match exactly): the value
// of that element's first child node. Null when the element is absent or has no content.
const char* ElementText(const TiXmlElement* parent, const char* name);

// A CRC text read as the C format "%X" reads it: leading white space, an optional 0x or 0X,
// hexadecimal digits of either case up to the first other character; 0 when there is no digit.
uint32_t ReadHexCrc(const char* text);

// Whether an IMAGE element is in use: its INDEX attribute, read as atoi reads a decimal number
// (leading white space, a sign, digits up to the first other character), is not 0.
bool IndexInUse(const TiXmlElement* image);

}  // namespace lwp
