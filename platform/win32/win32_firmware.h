// The firmware area of the real platform: the UEFI variables through kernel32's firmware
// environment calls (win32_system.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/firmware.h"

namespace lwp::win32 {

class Win32Firmware final : public Firmware {
 public:
  Result<> GetFirmwareEnvironmentVariable(const std::u16string& name,
                                          const std::u16string& guid) override;
  Result<std::vector<uint8_t>> ReadFirmwareVariable(const std::u16string& name,
                                                    const std::u16string& guid) override;
  Result<> WriteFirmwareVariable(const std::u16string& name, const std::u16string& guid,
                                 const std::vector<uint8_t>& bytes) override;
};

}  // namespace lwp::win32
