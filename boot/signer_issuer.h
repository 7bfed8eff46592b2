// Who vouches for an EFI boot manager: the issuer of the certificate that signed it, read from
// the image's security directory (a WIN_CERTIFICATE of type PKCS_SIGNED_DATA holding PKCS#7
// SignedData). Logged when the Windows 7 UEFI refresh replaces a boot manager, so that a PC that
// refuses the new one can be told apart (a firmware that no longer trusts its issuer). Only
// informs: the bytes are the file's, untrusted, so every length is checked against what is there
// and any doubt answers "unreadable".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lwp {

struct SignerIssuer {
  enum class Kind { Named, Unsigned, Unreadable };
  Kind kind = Kind::Unreadable;
  std::u16string commonName;  // the issuer's CN, for Named
  // "issuer <CN>", "unsigned" or "unreadable".
  std::u16string Text() const;
};

// The issuer's CN of the first signer of a DER PKCS#7 ContentInfo holding SignedData (the
// signer's issuerAndSerialNumber names its certificate's issuer). Unreadable for anything else.
SignerIssuer IssuerOfSignedData(const uint8_t* data, size_t size);

// The same for a PE image in memory: Unsigned when it has no security directory or no PKCS#7
// entry in it, Unreadable when it is no PE image or the directory reaches past the file.
SignerIssuer PeSignerIssuer(const uint8_t* image, size_t size);

}  // namespace lwp
