/*
 * Makes Ed25519 publisher keys with OpenSSL, signs package statements with them and prints stored
 * statements. Signing loads the private key, derives the public key from it, puts that key's id
 * into the statement, turns the statement into text and signs those bytes. ShowStatement takes the
 * path back, from stored bytes to signature and body, then to the parsed fields. DigestOfFile
 * supplies sizes and hashes for the statement's entries.
 */
#include "tools/publish/statement_signer.h"

#include "text/hex.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace lwp {

namespace fs = std::filesystem;

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
// A unique_ptr skips its deleter when it holds null, so fclose is not called after a failed open.
struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

bool Fail(std::string* error, const std::string& reason) {
  if (error)
    *error = reason;
  return false;
}

Pkey LoadPrivateKey(const std::string& keyFile, std::string* error) {
  std::unique_ptr<FILE, FileClose> file(std::fopen(keyFile.c_str(), "rb"));
  if (!file) {
    Fail(error, "cannot read " + keyFile);
    return nullptr;
  }
  // With no callback and no passphrase given, OpenSSL asks on the terminal when the key file is
  // encrypted.
  Pkey key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
  // The PEM reader accepts other key types as well, such as RSA, so the type is checked before the
  // callers rely on Ed25519 sizes and signing.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    Fail(error, keyFile + " is not an Ed25519 private key");
    return nullptr;
  }
  return key;
}

std::optional<PublisherKey> RawPublicKey(EVP_PKEY* key) {
  PublisherKey pub;
  // OpenSSL reads `length` as the room in the buffer and overwrites it with the count of bytes
  // stored, so it is compared again after the call.
  size_t length = pub.raw.size();
  if (EVP_PKEY_get_raw_public_key(key, pub.raw.data(), &length) != 1 || length != pub.raw.size())
    return std::nullopt;
  return pub;
}

}  // namespace

bool NewPublisherKey(const std::string& dir, std::string* error) {
  std::error_code failure;
  fs::create_directories(dir, failure);
  if (failure)
    return Fail(error, "cannot make " + dir + ": " + failure.message());
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  std::optional<PublisherKey> pub = key ? RawPublicKey(key.get()) : std::nullopt;
  if (!pub)
    return Fail(error, "OpenSSL could not make an Ed25519 key");
  // The private key is made readable by its owner alone from its creation, never loosened later,
  // and an existing key is never replaced: losing it would orphan every PC that pins it.
  const std::string keyPath = (fs::path(dir) / "publisher.key").string();
  // O_EXCL makes the existence check and the creation one step, so of two runs at the same time
  // only one can get the file.
  const int fd = ::open(keyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0)
    return Fail(error, "cannot make " + keyPath + " (it may exist already)");
  // On success the stream owns the descriptor and closes it; on failure nobody does, hence the
  // close by hand.
  std::unique_ptr<FILE, FileClose> out(::fdopen(fd, "wb"));
  if (!out) {
    ::close(fd);
    return Fail(error, "cannot write " + keyPath);
  }
  // The null cipher writes the key without a passphrase. The flush brings a full disk to light
  // here, since buffered data would otherwise go out in fclose, whose result FileClose ignores.
  if (PEM_write_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      std::fflush(out.get()) != 0)
    return Fail(error, "cannot write " + keyPath);
  std::ofstream pubFile(fs::path(dir) / "publisher.pub", std::ios::trunc);
  pubFile << LowerHex(pub->raw.data(), pub->raw.size()) << "\n";
  if (!pubFile)
    return Fail(error, "cannot write the public key under " + dir);
  return true;
}

std::optional<PublisherKey> PublicKeyOf(const std::string& keyFile, std::string* error) {
  Pkey key = LoadPrivateKey(keyFile, error);
  if (!key)
    return std::nullopt;
  return RawPublicKey(key.get());
}

std::optional<std::string> SignStatement(PackageStatement statement, const std::string& keyFile,
                                         std::string* error) {
  Pkey key = LoadPrivateKey(keyFile, error);
  std::optional<PublisherKey> pub = key ? RawPublicKey(key.get()) : std::nullopt;
  if (!pub)
    return std::nullopt;
  // The id has to be set before the body is written, because the body carries it and the signature
  // then covers it. Only the by-value copy changes, not the caller's statement.
  statement.key = KeyIdOf(*pub);
  std::optional<std::string> body = WriteStatementBody(statement);
  if (!body) {
    Fail(error, "the statement is out of the program's bounds (serial, times, names, size)");
    return std::nullopt;
  }
  std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
  Ed25519Signature signature{};
  size_t length = signature.size();
  // Ed25519 hashes internally, so the digest argument must be null and the whole body goes through
  // one EVP_DigestSign call; OpenSSL offers no piecewise update for it.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length,
                     reinterpret_cast<const unsigned char*>(body->data()), body->size()) != 1 ||
      length != signature.size()) {
    Fail(error, "OpenSSL could not sign the statement");
    return std::nullopt;
  }
  return JoinSignedStatement(signature, *body);
}

std::optional<FileDigest> DigestOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::vector<char> block(1 << 20);
  Sha256 sha;
  uint64_t size = 0;
  while (in) {
    in.read(block.data(), std::streamsize(block.size()));
    sha.Add(block.data(), size_t(in.gcount()));
    // The size is counted from the same reads that feed the hash, so both describe the same bytes.
    size += uint64_t(in.gcount());
  }
  std::optional<Sha256Digest> digest = in.bad() ? std::nullopt : sha.Finish();
  if (!digest)
    return std::nullopt;
  return FileDigest{size, *digest};
}

std::optional<std::string> ShowStatement(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Fail(error, "cannot read " + path);
    return std::nullopt;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::optional<SignedStatement> split = SplitSignedStatement(bytes);
  if (!split) {
    Fail(error, path + " is not a signed statement (no signature line)");
    return std::nullopt;
  }
  std::optional<PackageStatement> statement = ParseStatementBody(split->body);
  if (!statement) {
    Fail(error, path + ": the signed text is not a statement this version reads");
    return std::nullopt;
  }
  // The parsed fields serve only the heading line. The body follows as it was stored, not written
  // anew from those fields.
  return "# key " + KeyIdHex(statement->key) + ", serial " + std::to_string(statement->serial) +
         "; the program checks the signature against its pinned keys\n" + std::string(split->body);
}

}  // namespace lwp
