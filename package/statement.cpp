/*
 * Writes and reads the statement's text form. Writing validates the statement and then emits its
 * lines in a fixed order; parsing consumes the lines in that same order and runs the same
 * validation at the end, so both sides share one set of limits. The signature line is split off or
 * joined separately, and no signature is verified here: the caller must do that between
 * SplitSignedStatement and ParseStatementBody.
 */
#include "package/statement.h"

#include <charconv>
#include <set>

#include "text/hex.h"
#include "text/wide.h"

namespace lwp {

namespace {

// Compared as a whole line, so the trailing 1 is the version check. The parser stores no version
// of its own: PackageStatement's default stands.
constexpr char kHeader[] = "localwinpe statement 1";

// Lower-case hexadecimal only: one stored form for every value, so two different texts never
// say the same thing.
bool ReadHex(std::string_view text, uint8_t* out, size_t count) {
  if (text.size() != 2 * count)
    return false;
  auto value = [](char c) {
    // Upper-case digits fall through to -1 and are refused. HexDigitValue is no substitute here,
    // since the key parser relies on it to take either case.
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (size_t i = 0; i < count; ++i) {
    const int high = value(text[2 * i]), low = value(text[2 * i + 1]);
    if (high < 0 || low < 0)
      return false;
    // Bytes are written as they are decoded, so after a failure the output may be partly filled
    // and must be dropped.
    out[i] = uint8_t(high << 4 | low);
  }
  return true;
}

// A decimal number up to 2^63-1 without sign or leading zero ("0" itself is allowed).
std::optional<uint64_t> ReadDecimal(std::string_view text) {
  // 2^63-1 has 19 digits, and the largest 19-digit number still fits 64 unsigned bits, so the
  // conversion cannot overflow; the comparison after it sets the real limit. "0" passes, "007"
  // does not.
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0'))
    return std::nullopt;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters: "12x" converts to 12 but stops before the x.
  if (error != std::errc() || end != text.data() + text.size() || value > uint64_t(INT64_MAX))
    return std::nullopt;
  return value;
}

// Takes one line (without its LF) off the front of `rest`; nothing when no LF is left.
std::optional<std::string_view> TakeLine(std::string_view& rest) {
  const size_t end = rest.find('\n');
  // A last line without its LF is refused rather than taken as it is, so a truncated text fails.
  if (end == std::string_view::npos)
    return std::nullopt;
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return line;
}

// "<word> <value>" with exactly one space.
std::optional<std::string_view> Field(std::string_view line, std::string_view word) {
  // The length test also refuses an empty value: "key " is 4 long, not more than 3 + 1. A second
  // space would stay at the front of the value, where the number and hex readers reject it.
  if (line.size() <= word.size() + 1 || line.substr(0, word.size()) != word ||
      line[word.size()] != ' ')
    return std::nullopt;
  return line.substr(word.size() + 1);
}

// "<size> <sha256>" then, when `name` is wanted, " <name>".
bool ReadDigest(std::string_view text, FileDigest& digest, std::string* name) {
  const size_t space = text.find(' ');
  if (space == std::string_view::npos)
    return false;
  std::optional<uint64_t> size = ReadDecimal(text.substr(0, space));
  text.remove_prefix(space + 1);
  if (!size || text.size() < 64 || !ReadHex(text.substr(0, 64), digest.sha256.data(), 32))
    return false;
  digest.size = *size;
  text.remove_prefix(64);
  if (!name)
    return text.empty();
  // Everything after the one space is the name, so a name may contain spaces itself; at least one
  // character must follow.
  if (text.size() < 2 || text[0] != ' ')
    return false;
  *name = std::string(text.substr(1));
  return true;
}

// A name the program could place in \WINPE\: valid UTF-8, no control character, no separator,
// not padded. Whether the program accepts it as a package file is the manifest's check; the
// statement only has to name it unambiguously.
bool PlainName(const std::string& name) {
  if (name.empty() || name.size() > kMaxStatementNameBytes || name.front() == ' ' ||
      name.back() == ' ')
    return false;
  // Unsigned, because the bytes of a non-ASCII UTF-8 character would be negative in a signed char
  // and fail the control character test.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
      return false;
  const std::u16string wide = FromUtf8(name);
  // Malformed UTF-8 does not survive the trip to UTF-16 and back unchanged, so the comparison
  // refuses it.
  return !wide.empty() && ToUtf8(wide) == name;
}

std::u16string FoldedName(const std::string& name) {
  std::u16string folded = FromUtf8(name);
  // Only a to z are raised, as u'a' (97) to u'A' (65); names that differ in the case of an
  // accented letter stay different.
  for (char16_t& c : folded) c = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
  return folded;
}

bool Valid(const PackageStatement& s) {
  if (s.version != kStatementVersion || s.serial == 0 || s.serial > uint64_t(INT64_MAX) ||
      s.issued < 0 || s.expires <= s.issued || s.files.size() > kMaxStatementFiles ||
      s.remoteManifest.size > uint64_t(INT64_MAX) || s.localManifest.size > uint64_t(INT64_MAX))
    return false;
  std::set<std::u16string> names;
  for (const StatementFile& f : s.files) {
    // Inserting the folded name finds duplicates: "boot.wim" after "BOOT.WIM" folds to the same
    // text, the insert fails and the whole statement is refused.
    if (!PlainName(f.name) || f.digest.size > uint64_t(INT64_MAX) ||
        !names.insert(FoldedName(f.name)).second)
      return false;
  }
  return true;
}

std::string DigestText(const FileDigest& d) {
  return std::to_string(d.size) + " " + LowerHex(d.sha256.data(), d.sha256.size());
}

}  // namespace

const StatementFile* PackageStatement::Find(std::u16string_view name) const {
  std::u16string folded(name);
  // Has to fold exactly as FoldedName does, or a name that is in the list would not be found.
  for (char16_t& c : folded) c = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
  for (const StatementFile& f : files)
    if (FoldedName(f.name) == folded)
      return &f;
  return nullptr;
}

std::optional<std::string> WriteStatementBody(const PackageStatement& s) {
  if (!Valid(s))
    return std::nullopt;
  std::string text = std::string(kHeader) + "\n";
  text += "key " + KeyIdHex(s.key) + "\n";
  text += "serial " + std::to_string(s.serial) + "\n";
  text += "issued " + std::to_string(s.issued) + "\n";
  text += "expires " + std::to_string(s.expires) + "\n";
  text += "remote " + DigestText(s.remoteManifest) + "\n";
  text += "local " + DigestText(s.localManifest) + "\n";
  for (const StatementFile& f : s.files)
    text += "file " + DigestText(f.digest) + " " + f.name + "\n";
  text += "end\n";
  // The limit applies to the stored form, so the signature line is counted in: 262144 - 139 leaves
  // 262005 bytes for the body.
  if (text.size() + kSignatureLineBytes > kMaxStatementBytes)
    return std::nullopt;
  return text;
}

std::optional<PackageStatement> ParseStatementBody(std::string_view body) {
  if (body.size() + kSignatureLineBytes > kMaxStatementBytes)
    return std::nullopt;
  std::string_view rest = body;
  PackageStatement s;
  auto line = TakeLine(rest);
  if (!line || *line != kHeader)
    return std::nullopt;
  line = TakeLine(rest);
  std::optional<std::string_view> key = line ? Field(*line, "key") : std::nullopt;
  if (!key || !ReadHex(*key, s.key.data(), s.key.size()))
    return std::nullopt;
  const char* numbers[] = {"serial", "issued", "expires"};
  std::optional<uint64_t> values[3];
  // The order is part of the format: the same three lines in another order fail at the first
  // unexpected word.
  for (int i = 0; i < 3; ++i) {
    line = TakeLine(rest);
    std::optional<std::string_view> text = line ? Field(*line, numbers[i]) : std::nullopt;
    values[i] = text ? ReadDecimal(*text) : std::nullopt;
    if (!values[i])
      return std::nullopt;
  }
  s.serial = *values[0];
  // ReadDecimal stops at 2^63-1, so the casts to signed times cannot turn negative.
  s.issued = int64_t(*values[1]);
  s.expires = int64_t(*values[2]);
  for (auto [word, digest] :
       {std::pair{"remote", &s.remoteManifest}, {"local", &s.localManifest}}) {
    line = TakeLine(rest);
    std::optional<std::string_view> text = line ? Field(*line, word) : std::nullopt;
    if (!text || !ReadDigest(*text, *digest, nullptr))
      return std::nullopt;
  }
  for (;;) {
    line = TakeLine(rest);
    if (!line)
      return std::nullopt;
    // Only this line ends the loop successfully; running out of lines first is a refusal.
    if (*line == "end")
      break;
    std::optional<std::string_view> text = Field(*line, "file");
    StatementFile file;
    if (!text || !ReadDigest(*text, file.digest, &file.name) ||
        s.files.size() == kMaxStatementFiles)
      return std::nullopt;
    s.files.push_back(std::move(file));
  }
  // Bytes after "end" are refused. Valid then checks what single lines cannot show, such as expiry
  // after issue and unique names.
  if (!rest.empty() || !Valid(s))
    return std::nullopt;
  return s;
}

std::optional<SignedStatement> SplitSignedStatement(std::string_view bytes) {
  // The line is 10 + 128 + 1 = 139 bytes, so its LF must be at index 138, and at least one byte of
  // body has to follow.
  if (bytes.size() > kMaxStatementBytes || bytes.size() <= kSignatureLineBytes ||
      bytes.substr(0, 10) != "signature " || bytes[kSignatureLineBytes - 1] != '\n')
    return std::nullopt;
  SignedStatement split;
  if (!ReadHex(bytes.substr(10, 128), split.signature.data(), split.signature.size()))
    return std::nullopt;
  // A view, not a copy: the caller's bytes must stay alive while the body is used.
  split.body = bytes.substr(kSignatureLineBytes);
  return split;
}

std::string JoinSignedStatement(const Ed25519Signature& signature, std::string_view body) {
  return "signature " + LowerHex(signature.data(), signature.size()) + "\n" + std::string(body);
}

std::string KeyIdHex(const KeyId& id) {
  return LowerHex(id.data(), id.size());
}

}  // namespace lwp
