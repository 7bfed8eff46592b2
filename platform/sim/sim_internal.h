// Inside the simulated machine: the pieces its source files share. Not for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"

namespace lwp {

// Error codes the sim answers that the portable code never names.
namespace simerr {
inline constexpr WinError ERROR_NOT_SAME_DEVICE_ = 17;
inline constexpr WinError ERROR_BAD_NETPATH_ = 53;
inline constexpr WinError ERROR_INVALID_NAME_ = 123;
inline constexpr WinError ERROR_NEGATIVE_SEEK_ = 131;
inline constexpr WinError ERROR_DIR_NOT_EMPTY_ = 145;
inline constexpr WinError ERROR_ENVVAR_NOT_FOUND_ = 203;
inline constexpr WinError ERROR_NOACCESS_ = 998;
inline constexpr WinError ERROR_UNRECOGNIZED_VOLUME_ = 1005;
inline constexpr WinError ERROR_KEY_DELETED_ = 1018;
inline constexpr WinError ERROR_RESOURCE_DATA_NOT_FOUND_ = 1812;
inline constexpr WinError ERROR_RESOURCE_TYPE_NOT_FOUND_ = 1813;
inline constexpr WinError ERROR_BAD_PATHNAME_ = 161;
inline constexpr WinError ERROR_DELETE_PENDING_ = 303;
inline constexpr WinError ERROR_INVALID_OWNER_ = 1307;
inline constexpr WinError ERROR_CANT_RESOLVE_FILENAME_ = 1921;
}  // namespace simerr

// Access bits beyond GENERIC_READ/WRITE that CreateFile may be given.
inline constexpr uint32_t kFileReadData = 0x0001;
inline constexpr uint32_t kFileWriteData = 0x0002;
inline constexpr uint32_t kFileAppendData = 0x0004;
inline constexpr uint32_t kDeleteAccess = 0x00010000;
inline constexpr uint32_t kGenericAll = 0x10000000;
inline constexpr uint32_t kMaximumAllowed = 0x02000000;
inline constexpr uint32_t kFileFlagBackupSemantics = 0x02000000;

inline bool WantsRead(uint32_t access) {
  return access & (win::GENERIC_READ_ | kFileReadData | kGenericAll | kMaximumAllowed);
}
inline bool WantsWrite(uint32_t access) {
  return access &
         (win::GENERIC_WRITE_ | kFileWriteData | kFileAppendData | kGenericAll | kMaximumAllowed);
}
inline bool WantsDelete(uint32_t access) {
  return access & (kDeleteAccess | kGenericAll | kMaximumAllowed);
}

// Case folding as the registry and NTFS compare names (A-Z and Latin-1 letters).
char16_t FoldUpper(char16_t c);
std::u16string UpperCase(const std::u16string& text);
bool SameName(const std::u16string& a, const std::u16string& b);
std::vector<std::u16string> SplitPath(const std::u16string& path);  // on '\', empty parts dropped
std::string Utf8(const std::u16string& text);
std::string Hex32(uint32_t value);
std::u16string VolumeGuidPath(const Guid& guid);  // \\?\Volume{lower-case guid}\ //

struct SimRegNode {
  std::u16string name;
  SimRegNode* parent = nullptr;
  std::vector<std::shared_ptr<SimRegNode>> children;  // sorted as the registry sorts them
  std::vector<SimRegValue> values;                    // in the order they were made
  bool denyOpen = false;
  bool removed = false;

  SimRegNode* Child(const std::u16string& name) const;
  SimRegNode* AddChild(const std::u16string& name);
  SimRegValue* Value(const std::u16string& name);
};

struct SimMachine::Location {
  enum class Kind { Bad, File, Volume, Disk } kind = Kind::Bad;
  WinError error = 0;  // why a Bad path is bad
  int volume = -1;
  uint32_t disk = 0;
  LetterTarget letter;                // for "\\.\X:" volume devices
  std::vector<std::u16string> parts;  // path under the volume's root
  // The file system entry, for Kind::File.
  std::string host;  // existing parts with their names on disk, then the rest as given
  bool exists = false;
  bool directory = false;
  bool parentExists = false;  // every part but the last exists and is a folder
  bool link = false;          // the entry is a link that was not followed
};

struct SimMachine::OpenEntry {
  std::string host;
  uint32_t access = 0;
  uint32_t share = 0;
  bool deletePending = false;  // the file goes when its last handle closes
};

struct SimRegistry::LoadedHive {
  std::u16string subKey;
  std::u16string file;  // as the loader named it
  std::string host;
  SimMachine::OpenEntry* entry = nullptr;
  std::shared_ptr<SimRegNode> node;
};

}  // namespace lwp
