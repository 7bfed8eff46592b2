// File version resources: a VS_VERSIONINFO block laid out as the resource compiler lays it out
// (the fixed file information, a string table and the translation), and the root query over any
// block the program hands back.
#include <algorithm>

#include "platform/sim/sim_internal.h"

namespace lwp {

namespace {

// Writes version resources as nested blocks and reads the fixed information back out of such
// bytes. The helpers append little-endian values to a growing vector, Block wraps one node around
// finished children, and VersionBlock puts the whole tree together from the inside out.
// GetFileVersionInfoSize and GetFileVersionInfo both find the file's version record under the
// machine's lock and build the block afresh from it, so the two agree as long as the record stays
// the same. VerQueryRootValue works on the bytes it is handed alone and takes no lock.
void Put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, uint16_t(v));
  Put16(out, uint16_t(v >> 16));
}

void PutText(std::vector<uint8_t>* out, const std::u16string& text) {
  for (char16_t c : text) Put16(out, c);
  Put16(out, 0);
}

// Pads relative to the start of `out`, so `out` must itself begin on a 32-bit boundary of the
// finished resource.
void Align4(std::vector<uint8_t>* out) {
  while (out->size() % 4) out->push_back(0);
}

// One node of a version resource: wLength, wValueLength, wType, szKey, padding, the value,
// then the children, each starting on a 32-bit boundary.
std::vector<uint8_t> Block(const std::u16string& key, uint16_t type,
                           const std::vector<uint8_t>& value, uint16_t valueLength,
                           const std::vector<std::vector<uint8_t>>& children) {
  std::vector<uint8_t> out;
  // wLength is a placeholder here: the total is known only once the children are in. `valueLength`
  // comes from the caller because its unit depends on the node: 16-bit units for text, bytes for
  // binary data.
  Put16(&out, 0);
  Put16(&out, valueLength);
  Put16(&out, type);
  PutText(&out, key);
  Align4(&out);
  out.insert(out.end(), value.begin(), value.end());
  for (const auto& child : children) {
    // Padding goes before each child and not after the last one, so a node's wLength leaves out
    // the gap that follows it in its parent.
    Align4(&out);
    out.insert(out.end(), child.begin(), child.end());
  }
  // Fills in the placeholder, low byte first. The field holds 16 bits, so a node's size has to
  // stay below 65536.
  out[0] = uint8_t(out.size());
  out[1] = uint8_t(out.size() >> 8);
  return out;
}

std::vector<uint8_t> StringEntry(const std::u16string& key, const std::u16string& text) {
  std::vector<uint8_t> value;
  PutText(&value, text);
  return Block(key, 1, value, uint16_t(text.size() + 1), {});
}

// Joins the four numbers with dots and no zero padding: {10, 0, 19041, 1} becomes "10.0.19041.1".
std::u16string VersionText(const uint16_t v[4]) {
  std::u16string text;
  for (int i = 0; i < 4; ++i) {
    if (i)
      text.push_back(u'.');
    for (char c : std::to_string(v[i])) text.push_back(char16_t(c));
  }
  return text;
}

std::vector<uint8_t> VersionBlock(const SimVersionInfo& info) {
  std::vector<uint8_t> fixed;
  Put32(&fixed, info.signature);
  Put32(&fixed, 0x00010000);  // dwStrucVersion
  // Each pair of 16-bit numbers shares one 32-bit value, the first in the high half: {10, 0,
  // 19041, 1} is stored as 0x000A0000 and 0x4A610001.
  Put32(&fixed, uint32_t(info.fileVersion[0]) << 16 | info.fileVersion[1]);
  Put32(&fixed, uint32_t(info.fileVersion[2]) << 16 | info.fileVersion[3]);
  Put32(&fixed, uint32_t(info.productVersion[0]) << 16 | info.productVersion[1]);
  Put32(&fixed, uint32_t(info.productVersion[2]) << 16 | info.productVersion[3]);
  Put32(&fixed, 0x3F);        // dwFileFlagsMask
  Put32(&fixed, 0);           // dwFileFlags
  Put32(&fixed, 0x00040004);  // dwFileOS: VOS_NT_WINDOWS32
  Put32(&fixed, info.fileType);
  Put32(&fixed, 0);  // dwFileSubtype
  Put32(&fixed, 0);  // dwFileDateMS
  Put32(&fixed, 0);  // dwFileDateLS
  // The table's key spells in hex the same language and code page as the translation pair below.
  // The two must change together, since programs build the string table's name from that pair.
  std::vector<uint8_t> table =
      Block(u"040904B0", 1, {}, 0,
            {StringEntry(u"FileVersion", VersionText(info.fileVersion)),
             StringEntry(u"ProductVersion", VersionText(info.productVersion))});
  std::vector<uint8_t> strings = Block(u"StringFileInfo", 1, {}, 0, {table});
  std::vector<uint8_t> translation;
  Put16(&translation, 0x0409);
  Put16(&translation, 0x04B0);
  std::vector<uint8_t> vars =
      Block(u"VarFileInfo", 1, {}, 0, {Block(u"Translation", 0, translation, 4, {})});
  // The fixed part is 13 values of 4 bytes, 52 in all. The 6-byte header and the 32-byte key end
  // at 38, padding brings the value to offset 40, and the children start at 92.
  return Block(u"VS_VERSION_INFO", 0, fixed, uint16_t(fixed.size()), {strings, vars});
}

}  // namespace

Result<uint32_t> SimFiles::GetFileVersionInfoSize(const std::u16string& path) {
  machine_.Record("GetFileVersionInfoSize", {Utf8(path)});
  if (WinError e = machine_.FailingThisCall())
    return lwp::Fail(e);
  std::lock_guard lock(machine_.mu_);
  SimMachine::Location loc = machine_.Resolve(path);
  // A path that is no file location fails with the error Resolve gave it. Otherwise a directory
  // answers access denied, a missing name in an existing folder file not found, and a name whose
  // folder is missing too path not found.
  if (loc.kind != SimMachine::Location::Kind::File || !loc.exists || loc.directory)
    return lwp::Fail(loc.kind != SimMachine::Location::Kind::File ? loc.error
                     : loc.exists                                 ? win::ERROR_ACCESS_DENIED_
                     : loc.parentExists                           ? win::ERROR_FILE_NOT_FOUND_
                                                                  : win::ERROR_PATH_NOT_FOUND_);
  // The version record is kept by host path. A file without one is like a file that has no version
  // resource.
  auto it = machine_.meta_.find(loc.host);
  if (it == machine_.meta_.end() || !it->second.version)
    return lwp::Fail(simerr::ERROR_RESOURCE_TYPE_NOT_FOUND_);
  return uint32_t(VersionBlock(*it->second.version).size());
}

Result<std::vector<uint8_t>> SimFiles::GetFileVersionInfo(const std::u16string& path,
                                                          uint32_t size) {
  machine_.Record("GetFileVersionInfo", {Utf8(path), std::to_string(size)});
  if (WinError e = machine_.FailingThisCall())
    return lwp::Fail(e);
  std::lock_guard lock(machine_.mu_);
  SimMachine::Location loc = machine_.Resolve(path);
  // Unlike the size query, this one answers file not found for a directory and for a missing file
  // alike, whether or not the parent folder exists.
  if (loc.kind != SimMachine::Location::Kind::File || !loc.exists || loc.directory)
    return lwp::Fail(loc.kind != SimMachine::Location::Kind::File ? loc.error
                                                                  : win::ERROR_FILE_NOT_FOUND_);
  auto it = machine_.meta_.find(loc.host);
  if (it == machine_.meta_.end() || !it->second.version)
    return lwp::Fail(simerr::ERROR_RESOURCE_TYPE_NOT_FOUND_);
  // The wLength inside a shortened block still tells the full size, which is why VerQueryRootValue
  // also limits itself to the bytes present. A larger `size` adds no padding.
  std::vector<uint8_t> block = VersionBlock(*it->second.version);
  // A smaller buffer receives the start of the block, as Windows copies it.
  if (size < block.size())
    block.resize(size);
  return block;
}

Result<std::vector<uint8_t>> SimFiles::VerQueryRootValue(const std::vector<uint8_t>& block) {
  machine_.Record("VerQueryValue", {std::to_string(block.size())});
  // Does no bounds check of its own: every use needs i + 1 to lie inside the block, hence the size
  // test before the first call.
  auto at16 = [&](size_t i) { return uint16_t(block[i] | block[i + 1] << 8); };
  if (block.size() < 6)
    return lwp::Fail(simerr::ERROR_RESOURCE_DATA_NOT_FOUND_);
  // Takes the smaller of the stated and the real length, so neither a cut block nor an overstated
  // wLength leads past the end.
  size_t length = std::min<size_t>(at16(0), block.size());
  uint16_t valueLength = at16(2);
  // Skips the three header fields, then walks the key in 16-bit steps until its NUL or the end.
  // For a block made here the NUL is at 36, so `pos` goes to 38 and then to 40.
  size_t pos = 6;
  while (pos + 1 < length && at16(pos) != 0) pos += 2;
  pos += 2;                      // the key's NUL
  pos = (pos + 3) & ~size_t(3);  // the value starts on a 32-bit boundary
  // With 52 value bytes at 40, the block must reach 92; one cut to 60 bytes fails here.
  if (pos + valueLength > length)
    return lwp::Fail(simerr::ERROR_RESOURCE_DATA_NOT_FOUND_);
  return std::vector<uint8_t>(block.begin() + pos, block.begin() + pos + valueLength);
}

}  // namespace lwp
