// The files area of the Win32 platform: CreateFileW and its kin by path, hard links and version
// resources. The handles it opens are made by MakeHandle (win32_handle.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace lwp::win32 {

class Win32Files final : public Files {
 public:
  // Device paths open with a deadline (kDeviceOpenTimeoutMs): a stalled device must not hold
  // start-up forever.
  Result<std::unique_ptr<Handle>> CreateFile(const std::u16string& path, uint32_t access,
                                             uint32_t share, uint32_t disposition,
                                             uint32_t flagsAndAttributes) override;
  Result<std::unique_ptr<Handle>> CreateFileOwned(const std::u16string& path, uint32_t access,
                                                  uint32_t share, uint32_t disposition,
                                                  uint32_t flagsAndAttributes,
                                                  const std::u16string& owner) override;
  bool PathFileExists(const std::u16string& path) override;
  Result<uint32_t> GetFileAttributes(const std::u16string& path) override;
  Result<> SetFileAttributes(const std::u16string& path, uint32_t attributes) override;
  Result<> CreateDirectory(const std::u16string& path) override;
  Result<> CreateDirectoryWithSecurity(const std::u16string& path,
                                       const FileSecurity& security) override;
  Result<> DeleteFile(const std::u16string& path) override;
  Result<> CopyFile(const std::u16string& from, const std::u16string& to,
                    bool failIfExists) override;
  Result<> MoveFileEx(const std::u16string& from, const std::u16string& to,
                      uint32_t flags) override;
  Result<> CreateHardLink(const std::u16string& newName, const std::u16string& existing) override;

  // win32_version.cpp
  Result<uint32_t> GetFileVersionInfoSize(const std::u16string& path) override;
  Result<std::vector<uint8_t>> GetFileVersionInfo(const std::u16string& path,
                                                  uint32_t size) override;
  Result<std::vector<uint8_t>> VerQueryRootValue(const std::vector<uint8_t>& block) override;
};

}  // namespace lwp::win32
