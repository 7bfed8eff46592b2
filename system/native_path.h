// Reaching the real System32 from a 32-bit process on 64-bit Windows.
//
// WOW64 redirects the running Windows' System32 folder to SysWOW64 for a 32-bit process: the
// boot editor is not there, and the installation probe would read 32-bit copies of the files.
// The alias Sysnative names the real System32 for such a process. Other Windows installations'
// folders (X:\Windows\System32 of another drive) are never redirected.
#pragma once

#include <string>

namespace lwp {

// `path` as this process must name it to reach the file on disk: under WOW64, a path into the
// running Windows' System32 (any case) goes through Sysnative; any other path, and every path on
// 32-bit Windows and inside WinPE (no WOW64 there), is answered unchanged.
std::u16string NativeSystemPath(const std::u16string& path);

}  // namespace lwp
