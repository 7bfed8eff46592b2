// The firmware area of the platform: the UEFI variables Windows lets a program read and write.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/win_types.h"

namespace lwp {

// The firmware's variables, reached through `Sys().firmware()`.
class Firmware {
 public:
  virtual ~Firmware() = default;

  // GetFirmwareEnvironmentVariableW(name, namespace, nullptr, 0): the probe, whose error alone
  // tells the firmware (ERROR_INVALID_FUNCTION on BIOS).
  virtual Result<> GetFirmwareEnvironmentVariable(const std::u16string& name,
                                                  const std::u16string& guid) = 0;
  // GetFirmwareEnvironmentVariableW with a buffer: the bytes of the firmware variable `name` in
  // the vendor namespace `guid` ("{xxxxxxxx-...}"). Fails with ERROR_ENVVAR_NOT_FOUND for a
  // variable that is not there, ERROR_INVALID_FUNCTION on BIOS, ERROR_PRIVILEGE_NOT_HELD without
  // SeSystemEnvironmentPrivilege enabled.
  virtual Result<std::vector<uint8_t>> ReadFirmwareVariable(const std::u16string& name,
                                                            const std::u16string& guid) = 0;
  // SetFirmwareEnvironmentVariable(Ex)W: the variable becomes `bytes`, non-volatile with boot
  // service and runtime access (attributes 7); no bytes delete it.
  virtual Result<> WriteFirmwareVariable(const std::u16string& name, const std::u16string& guid,
                                         const std::vector<uint8_t>& bytes) = 0;
};

}  // namespace lwp
