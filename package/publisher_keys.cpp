/*
 * Wraps OpenSSL's EVP calls for raw 32-byte Ed25519 public keys: deriving the short id a statement
 * carries, checking a signature, and reading a key from hex. Owning pointers free the OpenSSL
 * objects on every return path.
 */
#include "package/publisher_keys.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "package/sha256.h"

namespace lwp {

namespace {
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
}  // namespace

KeyId KeyIdOf(const PublisherKey& key) {
  KeyId id{};
  std::optional<Sha256Digest> digest =
      Sha256Of(std::string_view(reinterpret_cast<const char*>(key.raw.data()), key.raw.size()));
  // The first 8 of the digest's 32 bytes become the id; if hashing fails it stays all zero.
  if (digest)
    std::copy_n(digest->begin(), id.size(), id.begin());
  return id;
}

bool VerifyEd25519(const PublisherKey& key, const Ed25519Signature& signature,
                   std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.raw.data(), key.raw.size()));
  std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
  // Ed25519 does its own hashing, so the digest argument has to be null.
  if (!pkey || !context ||
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  // Only 1 means a valid signature; OpenSSL answers 0 or a negative number otherwise, so a plain
  // non-zero test would accept errors.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<PublisherKey> ParsePublisherKeyHex(std::string_view text) {
  std::optional<Sha256Digest> bytes = ParseSha256Hex(text);  // the same 32 bytes in hex
  if (!bytes)
    return std::nullopt;
  PublisherKey key;
  key.raw = *bytes;
  return key;
}

}  // namespace lwp
