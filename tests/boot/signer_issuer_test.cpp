// The signer's issuer of an EFI image, on bytes built here: a PE32+ image whose security
// directory holds a WIN_CERTIFICATE with a PKCS#7 SignedData, and that data damaged.
#include "boot/signer_issuer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lwp {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Tlv(uint8_t tag, const Bytes& body) {
  Bytes out{tag};
  if (body.size() < 0x80) {
    out.push_back(uint8_t(body.size()));
  } else {  // two length bytes are enough for what is built here
    out.push_back(0x82);
    out.push_back(uint8_t(body.size() >> 8));
    out.push_back(uint8_t(body.size()));
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

const Bytes kCnOid = {0x55, 0x04, 0x03};
const Bytes kOrgOid = {0x55, 0x04, 0x0A};
const Bytes kSignedData = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

Bytes Rdn(const Bytes& oid, uint8_t stringTag, const Bytes& value) {
  return Tlv(0x31, Tlv(0x30, Cat({Tlv(0x06, oid), Tlv(stringTag, value)})));
}

// ContentInfo(signedData) with a certificates field in the way and one version 1 signer whose
// issuer is `issuer`.
Bytes Pkcs7(const Bytes& issuer) {
  const Bytes signer = Tlv(0x30, Cat({Tlv(0x02, {1}), Tlv(0x30, Cat({issuer, Tlv(0x02, {7})})),
                                      Tlv(0x30, {}), Tlv(0x04, {1, 2})}));
  const Bytes signedData =
      Tlv(0x30, Cat({Tlv(0x02, {1}), Tlv(0x31, {}), Tlv(0x30, Tlv(0x06, {0x2B})),
                     Tlv(0xA0, Bytes(200, 0x55)), Tlv(0x31, signer)}));
  return Tlv(0x30, Cat({Tlv(0x06, kSignedData), Tlv(0xA0, signedData)}));
}

const Bytes kIssuer =
    Tlv(0x30, Cat({Rdn(kOrgOid, 0x13, Text("Contoso")),
                   Rdn(kCnOid, 0x0C, Text("Contoso Windows Production PCA 2011"))}));

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A PE32+ image: DOS header, PE header, an optional header of 240 bytes with 16 directories,
// then the certificate table (when given) at the directory's file offset.
Bytes Image(const Bytes& table, uint32_t tableAt = 0x200, uint32_t declaredSize = 0) {
  Bytes b(0x200, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, 0x80);
  Put32(b, 0x80, 0x00004550);
  b[0x84] = 0x64;
  b[0x85] = 0x86;
  b[0x80 + 20] = 240;  // SizeOfOptionalHeader
  const size_t optional = 0x80 + 24;
  b[optional] = 0x0B;
  b[optional + 1] = 0x02;
  Put32(b, optional + 108, 16);
  if (!table.empty() || declaredSize) {
    Put32(b, optional + 112 + 4 * 8, tableAt);
    Put32(b, optional + 112 + 4 * 8 + 4, declaredSize ? declaredSize : uint32_t(table.size()));
  }
  b.insert(b.end(), table.begin(), table.end());
  return b;
}

Bytes WinCertificate(uint16_t type, const Bytes& content) {
  Bytes c(8, 0);
  Put32(c, 0, uint32_t(8 + content.size()));
  c[4] = 0x00;
  c[5] = 0x02;
  c[6] = uint8_t(type);
  c[7] = uint8_t(type >> 8);
  c.insert(c.end(), content.begin(), content.end());
  while (c.size() % 8) c.push_back(0);
  return c;
}

SignerIssuer Of(const Bytes& image) {
  return PeSignerIssuer(image.data(), image.size());
}

TEST(PeSignerIssuer, TellsTheIssuerUnsignedOrUnreadable) {
  const Bytes signedTable = WinCertificate(2, Pkcs7(kIssuer));
  // A certificate of another type before the PKCS#7 one is stepped over.
  const Bytes twoEntries = Cat({WinCertificate(1, {9, 9, 9}), signedTable});
  Bytes notPe = Image({});
  notPe[0] = 'X';
  struct Case {
    const char* name;
    Bytes image;
    std::u16string text;
  } cases[] = {
      {"signed", Image(signedTable), u"issuer Contoso Windows Production PCA 2011"},
      {"another certificate first", Image(twoEntries),
       u"issuer Contoso Windows Production PCA 2011"},
      {"no security directory", Image({}), u"unsigned"},
      {"only a certificate of another type", Image(WinCertificate(1, {1})), u"unsigned"},
      {"no image at all", notPe, u"unreadable"},
      {"directory reaching past the file", Image(signedTable, 0x200, 0x10000), u"unreadable"},
      {"directory starting past the file", Image({}, 0xFFFFFFF0, 16), u"unreadable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Of(c.image).Text(), c.text);
  }
}

TEST(IssuerOfSignedData, ReadsEachStringFormAndRefusesWhatIsNoSignedData) {
  const Bytes bmp = {0x00, 'C', 0x00, 'A', 0x4E, 0x2D};  // "CA中"
  EXPECT_EQ(IssuerOfSignedData(Pkcs7(Tlv(0x30, Rdn(kCnOid, 0x1E, bmp))).data(),
                               Pkcs7(Tlv(0x30, Rdn(kCnOid, 0x1E, bmp))).size())
                .commonName,
            u"CA中");
  const std::vector<Bytes> refused = {
      Pkcs7(Tlv(0x30, Rdn(kOrgOid, 0x13, Text("no CN")))),            // an issuer without a CN
      Pkcs7(Tlv(0x30, Rdn(kCnOid, 0x1E, {0x00, 'C', 0x00}))),         // BMP of an odd length
      Tlv(0x30, Cat({Tlv(0x06, {0x2A}), Tlv(0xA0, Tlv(0x30, {}))})),  // another content type
      {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF},                           // a length past the end
      {0x30, 0x80, 0x00, 0x00},                                       // indefinite length
  };
  for (const Bytes& b : refused)
    EXPECT_EQ(IssuerOfSignedData(b.data(), b.size()).kind, SignerIssuer::Kind::Unreadable);
}

// Every cut of a signed image stays inside its bytes and is refused: no length in the
// file is trusted. Cut inside the table, the directory reaches past the end.
TEST(PeSignerIssuer, EveryTruncationIsUnreadable) {
  const Bytes image = Image(WinCertificate(2, Pkcs7(kIssuer)));
  for (size_t size = 0; size < image.size(); ++size) {
    const Bytes cut(image.begin(), image.begin() + size);
    EXPECT_EQ(Of(cut).kind, SignerIssuer::Kind::Unreadable) << size;
  }
}

}  // namespace
}  // namespace lwp
