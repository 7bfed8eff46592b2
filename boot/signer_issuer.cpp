#include "boot/signer_issuer.h"

#include <optional>

#include "text/wide.h"

namespace lwp {

namespace {

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kSet = 0x31;
constexpr uint8_t kOid = 0x06;
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kExplicit0 = 0xA0;
constexpr uint8_t kUtf8String = 0x0C;
constexpr uint8_t kPrintableString = 0x13;
constexpr uint8_t kT61String = 0x14;
constexpr uint8_t kIa5String = 0x16;
constexpr uint8_t kBmpString = 0x1E;

// 1.2.840.113549.1.7.2 (signedData) and 2.5.4.3 (commonName), as DER writes them.
constexpr uint8_t kSignedDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
constexpr uint8_t kCommonNameOid[] = {0x55, 0x04, 0x03};

// A name longer than this is no certificate issuer anyone wrote.
constexpr size_t kMaxNameUnits = 128;

// WIN_CERTIFICATE: dwLength, wRevision, wCertificateType, then the certificate.
constexpr uint16_t kCertificateTypePkcsSignedData = 0x0002;
constexpr size_t kWinCertificateHeader = 8;
// IMAGE_DIRECTORY_ENTRY_SECURITY, and the optional header magics of PE32 and PE32+.
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;

struct Tlv {
  uint8_t tag = 0;
  const uint8_t* body = nullptr;
  size_t size = 0;
};

// One definite-length DER element from [at, end), moving `at` past it. Multi-byte tags and
// lengths beyond four bytes appear nowhere on this path and are refused, as is any length
// reaching past what is there.
bool Next(const uint8_t*& at, const uint8_t* end, Tlv& out) {
  if (end - at < 2)
    return false;
  const uint8_t tag = *at++;
  if ((tag & 0x1F) == 0x1F)
    return false;
  size_t length = *at++;
  if (length & 0x80) {
    const size_t count = length & 0x7F;
    if (count == 0 || count > 4 || size_t(end - at) < count)
      return false;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = length << 8 | *at++;
  }
  if (length > size_t(end - at))
    return false;
  out = {tag, at, length};
  at += length;
  return true;
}

// The single element that makes up `outer`'s body's start, of tag `tag`.
bool First(const Tlv& outer, uint8_t tag, Tlv& out) {
  const uint8_t* at = outer.body;
  return Next(at, outer.body + outer.size, out) && out.tag == tag;
}

bool Is(const Tlv& t, const uint8_t* bytes, size_t size) {
  if (t.size != size)
    return false;
  for (size_t i = 0; i < size; ++i)
    if (t.body[i] != bytes[i])
      return false;
  return true;
}

std::optional<std::u16string> DecodeString(const Tlv& value) {
  std::u16string text;
  switch (value.tag) {
    case kUtf8String:
      text = FromUtf8(std::string(reinterpret_cast<const char*>(value.body), value.size));
      break;
    case kPrintableString:
    case kIa5String:
    case kT61String:  // Latin-1 in practice
      for (size_t i = 0; i < value.size; ++i) text += char16_t(value.body[i]);
      break;
    case kBmpString:
      if (value.size % 2)
        return std::nullopt;
      for (size_t i = 0; i < value.size; i += 2)
        text += char16_t(value.body[i] << 8 | value.body[i + 1]);
      break;
    default:
      return std::nullopt;
  }
  if (text.size() > kMaxNameUnits)
    text.resize(kMaxNameUnits);
  return text;
}

// The last CN of a Name (RDNSequence): the most specific, where issuers put theirs.
std::optional<std::u16string> CommonNameOf(const Tlv& name) {
  std::optional<std::u16string> found;
  const uint8_t* at = name.body;
  const uint8_t* end = name.body + name.size;
  while (at < end) {
    Tlv rdn;
    if (!Next(at, end, rdn) || rdn.tag != kSet)
      return std::nullopt;
    const uint8_t* in = rdn.body;
    const uint8_t* rdnEnd = rdn.body + rdn.size;
    while (in < rdnEnd) {
      Tlv pair, type, value;
      if (!Next(in, rdnEnd, pair) || pair.tag != kSequence)
        return std::nullopt;
      const uint8_t* p = pair.body;
      const uint8_t* pairEnd = pair.body + pair.size;
      if (!Next(p, pairEnd, type) || type.tag != kOid || !Next(p, pairEnd, value))
        return std::nullopt;
      if (Is(type, kCommonNameOid, sizeof kCommonNameOid))
        if (std::optional<std::u16string> text = DecodeString(value))
          found = std::move(text);
    }
  }
  return found;
}

uint16_t Le16At(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
uint32_t Le32At(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

SignerIssuer Unreadable() {
  return {SignerIssuer::Kind::Unreadable, {}};
}

}  // namespace

std::u16string SignerIssuer::Text() const {
  switch (kind) {
    case Kind::Named:
      return u"issuer " + commonName;
    case Kind::Unsigned:
      return u"unsigned";
    case Kind::Unreadable:
      break;
  }
  return u"unreadable";
}

SignerIssuer IssuerOfSignedData(const uint8_t* data, size_t size) {
  // ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT SignedData }
  const uint8_t* at = data;
  Tlv contentInfo, type, content, signedData;
  if (!Next(at, data + size, contentInfo) || contentInfo.tag != kSequence)
    return Unreadable();
  const uint8_t* in = contentInfo.body;
  const uint8_t* end = contentInfo.body + contentInfo.size;
  if (!Next(in, end, type) || type.tag != kOid ||
      !Is(type, kSignedDataOid, sizeof kSignedDataOid) || !Next(in, end, content) ||
      content.tag != kExplicit0 || !First(content, kSequence, signedData))
    return Unreadable();
  // SignedData ::= SEQUENCE { version, digestAlgorithms SET, contentInfo, [0] certificates
  // OPTIONAL, [1] crls OPTIONAL, signerInfos SET }: the signers are the last element.
  Tlv version, element, signerInfos;
  in = signedData.body;
  end = signedData.body + signedData.size;
  if (!Next(in, end, version) || version.tag != kInteger)
    return Unreadable();
  while (in < end) {
    if (!Next(in, end, element))
      return Unreadable();
    signerInfos = element;
  }
  // SignerInfo ::= SEQUENCE { version, sid, ... }; sid is issuerAndSerialNumber ::= SEQUENCE
  // { issuer Name, serialNumber } in version 1, the form signed images use. Version 3 names the
  // certificate by its key identifier instead, which says nothing of the issuer here.
  Tlv signerInfo, signerVersion, sid, issuer;
  if (signerInfos.tag != kSet || !First(signerInfos, kSequence, signerInfo))
    return Unreadable();
  in = signerInfo.body;
  end = signerInfo.body + signerInfo.size;
  if (!Next(in, end, signerVersion) || signerVersion.tag != kInteger || !Next(in, end, sid) ||
      sid.tag != kSequence || !First(sid, kSequence, issuer))
    return Unreadable();
  std::optional<std::u16string> cn = CommonNameOf(issuer);
  if (!cn)
    return Unreadable();
  return {SignerIssuer::Kind::Named, std::move(*cn)};
}

SignerIssuer PeSignerIssuer(const uint8_t* image, size_t size) {
  if (size < 0x40 || Le16At(image) != 0x5A4D)  // "MZ"
    return Unreadable();
  const size_t pe = Le32At(image + 0x3C);
  // Signature (4), COFF header (20), then the optional header's magic.
  if (pe > size || size - pe < 24 + 2 || Le32At(image + pe) != 0x00004550)
    return Unreadable();
  const size_t optionalSize = Le16At(image + pe + 20);
  const size_t optional = pe + 24;
  if (size - optional < optionalSize)
    return Unreadable();
  const uint16_t magic = Le16At(image + optional);
  // Where NumberOfRvaAndSizes stands; the directories follow it.
  const size_t countAt = magic == kPe32Magic ? 92 : magic == kPe32PlusMagic ? 108 : 0;
  if (countAt == 0 || optionalSize < countAt + 4)
    return Unreadable();
  const uint32_t directories = Le32At(image + optional + countAt);
  const size_t entry = countAt + 4 + kSecurityDirectory * 8;
  if (directories <= kSecurityDirectory || optionalSize < entry + 8)
    return {SignerIssuer::Kind::Unsigned, {}};
  // The security directory's address is a file offset, not an address in the loaded image.
  const size_t tableAt = Le32At(image + optional + entry);
  const size_t tableSize = Le32At(image + optional + entry + 4);
  if (tableAt == 0 || tableSize == 0)
    return {SignerIssuer::Kind::Unsigned, {}};
  if (tableAt > size || size - tableAt < tableSize)
    return Unreadable();
  // Entries follow one another, each padded to eight bytes.
  size_t at = 0;
  while (tableSize - at >= kWinCertificateHeader) {
    const uint8_t* certificate = image + tableAt + at;
    const size_t length = Le32At(certificate);
    if (length < kWinCertificateHeader || length > tableSize - at)
      return Unreadable();
    if (Le16At(certificate + 6) == kCertificateTypePkcsSignedData)
      return IssuerOfSignedData(certificate + kWinCertificateHeader,
                                length - kWinCertificateHeader);
    at += (length + 7) & ~size_t(7);
    if (at > tableSize)
      break;
  }
  return {SignerIssuer::Kind::Unsigned, {}};
}

}  // namespace lwp
