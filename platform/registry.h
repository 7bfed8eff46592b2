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

  // What RegQueryValueExW answers for a value that is there. A buffer too small is such an
  // answer, not a failure: Windows tells the size the value needs with ERROR_MORE_DATA, and a
  // caller sizes its next buffer from it, so `moreData` carries it inside the value.
  struct ValueQuery {
    uint32_t type = 0;
    uint32_t size = 0;          // the value's byte size (also with `moreData`)
    std::vector<uint8_t> data;  // with a buffer: the bytes copied (at most bufferBytes)
    bool moreData = false;      // the buffer was too small (ERROR_MORE_DATA): no bytes
  };
  // RegQueryValueExW. With `bufferBytes` empty only the type and size are asked for.
  virtual Result<ValueQuery> QueryValue(const std::u16string& name,
                                        std::optional<uint32_t> bufferBytes) = 0;
  // RegSetValueExW.
  virtual Result<> SetValue(const std::u16string& name, uint32_t type, const uint8_t* data,
                            uint32_t size) = 0;
  // RegDeleteValueW.
  virtual Result<> DeleteValue(const std::u16string& name) = 0;
  // RegEnumKeyExW with a name buffer of `nameRoom` units (NUL included): the subkey's name, or
  // none past the last subkey (ERROR_NO_MORE_ITEMS ends the list, it is no failure). A name
  // that does not fit fails with ERROR_MORE_DATA.
  virtual Result<std::optional<std::u16string>> EnumKey(uint32_t index, uint32_t nameRoom) = 0;
  // NtDeleteKey on this handle (opened with DELETE): the key goes, with its values, when it has
  // no subkeys left; a key with subkeys is refused with ERROR_ACCESS_DENIED, as Windows does.
  virtual Result<> DeleteKey() = 0;
  // RegFlushKey (the handle needs KEY_QUERY_VALUE): every change of the hive holding this key is
  // in the hive's file before this answers. Windows writes a loaded hive lazily otherwise (and
  // at shutdown), so until then a power cut may lose what was written to it.
  virtual Result<> Flush() = 0;
};

// The registry, all paths relative to HKEY_LOCAL_MACHINE, reached through `Sys().registry()`.
class Registry {
 public:
  virtual ~Registry() = default;

  virtual Result<std::unique_ptr<RegKey>> RegOpenKeyEx(const std::u16string& path, uint32_t options,
                                                       uint32_t samDesired) = 0;
  virtual Result<std::unique_ptr<RegKey>> RegCreateKeyEx(const std::u16string& path,
                                                         uint32_t options, uint32_t samDesired) = 0;
  virtual Result<> RegLoadKey(const std::u16string& subKey, const std::u16string& file) = 0;
  virtual Result<> RegUnLoadKey(const std::u16string& subKey) = 0;
  // RegSaveKeyW of the key opened with backup rights: a hive file holding the key's tree, as the
  // boot editor's export writes one, owned by Administrators whatever the token's default owner.
  // Needs SeBackupPrivilege; fails with ERROR_ALREADY_EXISTS when the file exists, so nothing is
  // ever overwritten.
  virtual Result<> RegSaveKey(const std::u16string& subKey, const std::u16string& file) = 0;
};

}  // namespace lwp
