/*
 * Builds the folder tree a package server hands out. PublishPackage checks the options, then takes
 * the input files in turn, checking names and lengths, taking checksums and copying. The collected
 * records become the local manifest, whose stored bytes are checksummed for the remote manifest,
 * so that order is fixed. With a signing key, digests of the files and of both manifests go into a
 * statement that SignStatement signs. ShowManifest turns a stored manifest back into text.
 */
#include "tools/publish/package_publisher.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "package/crc32.h"
#include "package/manifest.h"
#include "package/package_entry.h"
#include "package/statement_trust.h"
#include "text/wide.h"
#include "tools/publish/manifest_writer.h"
#include "tools/publish/statement_signer.h"

namespace lwp {

namespace fs = std::filesystem;

namespace {

constexpr char kLocalManifestName[] = "localwinpe.xml";

// Reads in 1 MiB blocks so a large image is never held whole in memory, carrying the CRC from
// block to block. A 1.5 MiB file gives counts of 1048576 and 524288, and the short read ends the
// loop.
std::optional<uint32_t> CrcOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::vector<char> block(1 << 20);
  uint32_t crc = 0;
  while (in) {
    in.read(block.data(), std::streamsize(block.size()));
    crc = Crc32Update(crc, reinterpret_cast<const uint8_t*>(block.data()), size_t(in.gcount()));
  }
  // The normal end of the file sets the eof and fail bits, so only the bad bit marks a real read
  // error.
  if (in.bad())
    return std::nullopt;
  return crc;
}

bool WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

// Unreserved URL characters stay, everything else is percent-encoded (the server decodes it
// back to the file's name).
std::string UrlSegment(const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes above 127 positive for the shift and the table index. Each UTF-8
  // byte is encoded alone: é, stored as C3 A9, becomes %C3%A9.
  for (unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The path of an https:// base URL ("" for the server's root); nothing for anything else.
std::optional<std::string> BasePath(const std::string& url) {
  const std::string scheme = "https://";
  if (url.compare(0, scheme.size(), scheme) != 0)
    return std::nullopt;
  size_t slash = url.find('/', scheme.size());
  if (slash == scheme.size())
    return std::nullopt;
  std::string path = slash == std::string::npos ? "" : url.substr(slash + 1);
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.find_first_of("?#%\\") != std::string::npos)
    return std::nullopt;
  std::istringstream segments(path);
  for (std::string segment; std::getline(segments, segment, '/');) {
    if (segment.empty() || segment == "." || segment == "..")
      return std::nullopt;
  }
  return path;
}

}  // namespace

bool PublishPackage(const PublishOptions& options, std::string* error) {
  auto fail = [error](const std::string& reason) {
    if (error)
      *error = reason;
    return false;
  };
  std::optional<std::string> basePath = BasePath(options.baseUrl);
  if (!basePath)
    return fail("the base URL must be https://host/path (no query, no ..)");
  if (options.files.empty())
    return fail("no package files given");
  if (options.outDir.empty())
    return fail("no output folder given");
  std::string base = options.baseUrl;
  while (base.back() == '/') base.pop_back();

  fs::path folder = fs::path(options.outDir) / *basePath;
  std::vector<ImageRecord> images;
  std::set<std::u16string> names;
  std::error_code failure;
  fs::create_directories(folder, failure);
  if (failure)
    return fail("cannot make " + folder.string() + ": " + failure.message());

  PackageStatement statement;
  for (const std::string& file : options.files) {
    std::string name = fs::path(file).filename().string();
    std::u16string wideName = FromUtf8(name);
    // The program accepts only plain file names inside \WINPE\, and one name once.
    if (!IsPackageFilePath(u"C:\\WINPE\\" + wideName, u'C')) {
      return fail("'" + name + "' is not a file name the program accepts");
    }
    std::u16string folded = wideName;
    // Windows normally treats names that differ only in case as one file, so a.wim and A.WIM must
    // collide here. Only ASCII letters are folded: b (98) becomes B (66).
    for (char16_t& c : folded) c = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    if (folded == u"LOCALWINPE.XML" || !names.insert(folded).second) {
      return fail("'" + name + "' is given twice or is the local manifest's name");
    }
    auto title = options.titles.find(name);
    std::optional<std::string> titleText =
        ToCodePage(title == options.titles.end() ? name : title->second, options.codePage);
    std::optional<std::string> pathText = ToCodePage("C:\\WINPE\\" + name, options.codePage);
    if (!titleText || !pathText) {
      return fail("'" + name + "' or its title does not fit code page " +
                  std::to_string(options.codePage));
    }
    ImageRecord image;
    image.title = *titleText;
    image.path = *pathText;
    image.url = base + "/" + UrlSegment(name);
    // Sizes count bytes after conversion and percent-encoding, so a name can fit as a path and
    // still be too long as a URL. A size equal to the limit is refused too.
    if (image.title.size() >= kEntryFieldUnits || image.path.size() >= kEntryFieldUnits ||
        image.url.size() >= kEntryFieldUnits) {
      return fail("'" + name + "': its title, path or URL is too long for the program");
    }
    std::optional<uint32_t> crc = CrcOfFile(file);
    if (!crc)
      return fail("cannot read " + file);
    image.crc = *crc;
    if (!options.signKey.empty()) {
      std::optional<FileDigest> digest = DigestOfFile(file);
      if (!digest)
        return fail("cannot read " + file);
      statement.files.push_back({name, *digest});
    }
    fs::path target = folder / name;
    // A file already at its place in the tree is left alone, because copy_file reports an error
    // when source and target are the same file.
    if (!fs::equivalent(file, target, failure)) {
      fs::copy_file(file, target, fs::copy_options::overwrite_existing, failure);
      if (failure)
        return fail("cannot copy " + file + ": " + failure.message());
    }
    images.push_back(image);
  }

  std::string local = ScrambleManifest(LocalManifestXml(images, options.codePage));
  // The checksum covers the scrambled bytes, as they are written to disk, and must be known before
  // the remote manifest can be composed.
  uint32_t localCrc = Crc32Update(0, reinterpret_cast<const uint8_t*>(local.data()), local.size());
  std::string remote = ScrambleManifest(
      RemoteManifestXml(localCrc, base + "/" + kLocalManifestName,
                        "C:\\WINPE\\" + std::string(kLocalManifestName), options.codePage));
  fs::path remoteFolder = fs::path(options.outDir) / "Brackwell" / "winpe";
  fs::create_directories(remoteFolder, failure);
  if (failure || !WriteBytes(folder / kLocalManifestName, local) ||
      !WriteBytes(remoteFolder / "config.xml", remote)) {
    return fail("cannot write the manifests under " + options.outDir);
  }
  if (options.signKey.empty())
    return true;
  statement.serial = options.serial;
  statement.issued = options.issued ? options.issued : UtcNowSeconds();
  statement.expires = statement.issued + options.validSeconds;
  statement.remoteManifest = {remote.size(), Sha256Of(remote).value_or(Sha256Digest{})};
  statement.localManifest = {local.size(), Sha256Of(local).value_or(Sha256Digest{})};
  std::string reason;
  std::optional<std::string> signedStatement = SignStatement(statement, options.signKey, &reason);
  if (!signedStatement)
    return fail(reason);
  if (!WriteBytes(remoteFolder / "config.sig", *signedStatement))
    return fail("cannot write the statement under " + options.outDir);
  return true;
}

std::optional<std::string> ShowManifest(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error)
      *error = "cannot read " + path;
    return std::nullopt;
  }
  // Stream buffer iterators take each byte as stored; formatted reading would skip white-space
  // values and damage the text.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DescrambleManifest(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace lwp
