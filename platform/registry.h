// The registry area of the platform: keys under HKEY_LOCAL_MACHINE and the hives loaded there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/win_types.h"

namespace lwp {

// A registry key handle (HKEY) under HKEY_LOCAL_MACHINE. Closed by the destructor.
class RegKey {
 public:
  virtual ~RegKey() = default;

  struct ValueQuery {
    WinError error = 0;
    uint32_t type = 0;
    uint32_t size = 0;          // the value's byte size (also set with ERROR_MORE_DATA)
    std::vector<uint8_t> data;  // with a buffer: the bytes copied (at most bufferBytes)
  };
  // RegQueryValueExW. With `bufferBytes` empty only the type and size are asked for.
  virtual ValueQuery QueryValue(const std::u16string& name,
                                std::optional<uint32_t> bufferBytes) = 0;
  // RegSetValueExW.
  virtual WinError SetValue(const std::u16string& name, uint32_t type, const uint8_t* data,
                            uint32_t size) = 0;
  // RegDeleteValueW.
  virtual WinError DeleteValue(const std::u16string& name) = 0;
  // RegEnumKeyExW with a name buffer of `nameRoom` units (NUL included): ERROR_MORE_DATA when
  // the name does not fit, ERROR_NO_MORE_ITEMS past the last subkey.
  struct EnumResult {
    WinError error = 0;
    std::u16string name;
  };
  virtual EnumResult EnumKey(uint32_t index, uint32_t nameRoom) = 0;
  // NtDeleteKey on this handle (opened with DELETE): the key goes, with its values, when it has
  // no subkeys left; a key with subkeys is refused with ERROR_ACCESS_DENIED, as Windows does.
  virtual WinError DeleteKey() = 0;
  // RegFlushKey (the handle needs KEY_QUERY_VALUE): every change of the hive holding this key is
  // in the hive's file before this answers. Windows writes a loaded hive lazily otherwise (and
  // at shutdown), so until then a power cut may lose what was written to it.
  virtual WinError Flush() = 0;
};

// The registry, all paths relative to HKEY_LOCAL_MACHINE, reached through `Sys().registry()`.
class Registry {
 public:
  virtual ~Registry() = default;

  virtual Opened<RegKey> RegOpenKeyEx(const std::u16string& path, uint32_t options,
                                      uint32_t samDesired) = 0;
  virtual Opened<RegKey> RegCreateKeyEx(const std::u16string& path, uint32_t options,
                                        uint32_t samDesired) = 0;
  virtual WinError RegLoadKey(const std::u16string& subKey, const std::u16string& file) = 0;
  virtual WinError RegUnLoadKey(const std::u16string& subKey) = 0;
  // RegSaveKeyW of the key opened with backup rights: a hive file holding the key's tree, as the
  // boot editor's export writes one, owned by Administrators whatever the token's default owner.
  // Needs SeBackupPrivilege; fails with ERROR_ALREADY_EXISTS when the file exists, so nothing is
  // ever overwritten.
  virtual WinError RegSaveKey(const std::u16string& subKey, const std::u16string& file) = 0;
};

}  // namespace lwp
