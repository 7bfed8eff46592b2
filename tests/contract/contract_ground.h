// The ground a contract case stands on: one platform and scratch space on it that the case may
// fill as it likes. The same cases run on the simulated machine (a fresh machine per case) and on
// the real platform under Wine or Windows (a temporary folder and a scratch registry key), so
// the simulation is held to what Windows does on the very same case.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace lwp::contract {

// RegOpenKeyEx's 32-bit registry view; the program itself only ever asks for the 64-bit one.
inline constexpr uint32_t kKeyWow64_32Key = 0x0200;

class Ground {
 public:
  virtual ~Ground() = default;
  virtual Platform& Sys() = 0;
  // An empty folder of its own (a full Win32 path without a trailing backslash).
  virtual const std::u16string& Folder() = 0;
  // An empty key of its own, relative to HKEY_LOCAL_MACHINE, under SYSTEM (which WOW64 does not
  // redirect: every registry view sees the same key).
  virtual const std::u16string& Key() = 0;
  // Whether the real platform runs under Wine, which differs from Windows in places (no junctions,
  // no owners or access lists of files...): a case that meets such a place skips and says why,
  // while the simulation follows Windows.
  virtual bool UnderWine() = 0;
  // Makes `link` (missing) a junction to the folder `target`, as a user can without any
  // privilege: an empty folder, then its reparse point. The Windows error when it cannot.
  virtual WinError MakeJunction(const std::u16string& link, const std::u16string& target) = 0;
  // Writes a hive file at `file` (missing) holding an empty root key and nothing the cases rely
  // on, to load with RegLoadKey.
  virtual WinError MakeHive(const std::u16string& file) = 0;
  // A program that, started with the command line `<name> "<marker>" <delay-ms>`, waits, writes
  // "flags=<STARTUPINFO flags> show=<wShowWindow> argv0=<name>" to the marker file and ends
  // with 7.
  virtual std::u16string ChildProgram() = 0;
};

// One side's ground, fresh for each case.
std::unique_ptr<Ground> MakeGround();

// The fixture of every contract case: the ground, and file and registry helpers that go
// through the platform under test only.
class Contract : public ::testing::Test {
 protected:
  Contract() : ground_(MakeGround()) {}
  Platform& Sys() { return ground_->Sys(); }
  Ground& ground() { return *ground_; }
  std::u16string Path(const std::u16string& name) { return ground_->Folder() + u"\\" + name; }
  const std::u16string& Key() { return ground_->Key(); }
  bool UnderWine() { return ground_->UnderWine(); }

  // The whole file, written or read through CreateFile; "<missing>" when it cannot be opened.
  void Write(const std::u16string& path, const std::string& bytes);
  std::string Read(const std::u16string& path);
  // GetFileInformationByHandle's link count of the file, through a handle that shares all.
  std::optional<uint32_t> LinkCount(const std::u16string& path);
  // A name nothing else uses, from CoCreateGuid.
  std::u16string UniqueName(const std::u16string& prefix);
  // Enables a privilege the process token holds, as the program does before its BCD work.
  bool EnablePrivilege(const std::u16string& name);

 private:
  std::unique_ptr<Ground> ground_;
};

std::string Narrow(const std::u16string& text);  // ASCII only, for messages

}  // namespace lwp::contract
