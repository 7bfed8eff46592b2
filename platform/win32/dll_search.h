// Where the program may load DLLs from. Started elevated from a Downloads folder, a program that
// lets Windows search its own folder first runs any DLL planted beside it as administrator.
#pragma once

namespace lwp::win32 {

// The first thing the program does: restricts DLL loading to the system folder
// (SetDefaultDllDirectories with LOAD_LIBRARY_SEARCH_SYSTEM32 where the system has it; on
// Windows 7 without its 2011 loader update, SetDllDirectoryW(L"") takes the current folder out
// of the search), for the DLLs that system DLLs load on their own. The program's own imports that
// are not KnownDLLs are bound late, each from the system folder by full path, which no search
// order can redirect (late_imports.h).
void RestrictDllSearchToSystem();

}  // namespace lwp::win32
