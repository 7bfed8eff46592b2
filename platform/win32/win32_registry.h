// The registry area of the real platform: RegOpenKeyExW and its kin on HKEY_LOCAL_MACHINE, and
// hives loaded into it (win32_registry.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/registry.h"

namespace lwp::win32 {

class Win32Registry final : public Registry {
 public:
  Result<std::unique_ptr<RegKey>> RegOpenKeyEx(const std::u16string& path, uint32_t options,
                                               uint32_t samDesired) override;
  Result<std::unique_ptr<RegKey>> RegCreateKeyEx(const std::u16string& path, uint32_t options,
                                                 uint32_t samDesired) override;
  Result<> RegLoadKey(const std::u16string& subKey, const std::u16string& file) override;
  Result<> RegUnLoadKey(const std::u16string& subKey) override;
  Result<> RegSaveKey(const std::u16string& subKey, const std::u16string& file) override;
};

}  // namespace lwp::win32
