// Helpers of the platform/win32 tests: scratch folders, scratch registry keys and text.
#pragma once

#include "platform/win32/win32_windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/win32_platform.h"

namespace lwp::win32test {

inline Platform& Win() {
  return Win32Platform();
}

std::u16string FromWide(const wchar_t* text);
std::string Narrow(const std::u16string& text);  // ASCII only, for messages

// A fresh folder under %TEMP%, removed with its contents at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::u16string& path() const { return path_; }
  std::u16string File(const std::u16string& name) const { return path_ + u"\\" + name; }

 private:
  std::u16string path_;
};

// A fresh key HKLM\SYSTEM\LocalWinPeTests\{guid} (one key in every registry view), removed
// with its subkeys at the end.
class ScratchKey {
 public:
  ScratchKey();
  ~ScratchKey();
  // Path relative to HKEY_LOCAL_MACHINE.
  const std::u16string& path() const { return path_; }

 private:
  std::u16string path_;
};

void WriteWholeFile(const std::u16string& path, const std::string& bytes);
std::string ReadWholeFile(const std::u16string& path);

// The folder of the running test program (the stand-in program lies there).
std::u16string ProgramFolder();

// Whether the tests run under Wine (ntdll exports wine_get_version). Wine keeps no owner or
// access list of a file: it answers them from the Unix mode, with the Wine user as the owner.
// Tests that need Windows' own file security skip there and say so.
bool RunningUnderWine();

// Makes `link` (an empty folder) a junction to `target` (a full Win32 path), as a user can
// without any privilege; the Windows error when the file system refuses.
WinError MakeJunction(const std::u16string& link, const std::u16string& target);

}  // namespace lwp::win32test
