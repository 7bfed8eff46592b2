// The files area of the simulated machine: CreateFile and its kin by path, hard links and version
// resources. The machine keeps the files' state (volumes, paths, metadata, open entries), which
// storage shares; this class answers the calls on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace lwp {

class SimMachine;

// Not final: a machine may answer one device itself (the disk fuzzer answers a disk from its
// input) and leave the rest to these calls.
class SimFiles : public Files {
 public:
  explicit SimFiles(SimMachine& machine) : machine_(machine) {}
  SimFiles(const SimFiles&) = delete;
  SimFiles& operator=(const SimFiles&) = delete;

  Result<std::unique_ptr<Handle>> CreateFile(const std::u16string& path, uint32_t access,
                                             uint32_t share, uint32_t disposition,
                                             uint32_t flagsAndAttributes) override;
  // Recorded and failed as "CreateFile", so that a run's calls and the failures chosen for them
  // do not depend on which form an open took.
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

  Result<uint32_t> GetFileVersionInfoSize(const std::u16string& path) override;
  Result<std::vector<uint8_t>> GetFileVersionInfo(const std::u16string& path,
                                                  uint32_t size) override;
  Result<std::vector<uint8_t>> VerQueryRootValue(const std::vector<uint8_t>& block) override;

 private:
  SimMachine& machine_;
};

}  // namespace lwp
