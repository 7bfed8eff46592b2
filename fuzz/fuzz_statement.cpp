// The package statement reader with the stored statement as the input: the split of the
// signature line, the signature check with a fixed key, and the strict reader of the signed
// text. The form has one spelling for every statement, so whatever reads must write back to the
// very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "package/publisher_keys.h"
#include "package/statement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const lwp::PublisherKey key = *lwp::ParsePublisherKeyHex(
      "65b5b7a8bd3f5126836e83b039ba7ceeda77063d1c3f01de1acabc423b9bf5fa");
  std::string_view body = bytes;
  if (std::optional<lwp::SignedStatement> split = lwp::SplitSignedStatement(bytes)) {
    static_cast<void>(lwp::VerifyEd25519(key, split->signature, split->body));
    body = split->body;
  }
  if (std::optional<lwp::PackageStatement> statement = lwp::ParseStatementBody(body)) {
    std::optional<std::string> written = lwp::WriteStatementBody(*statement);
    if (!written || *written != body)
      std::abort();
  }
  return 0;
}
