// Where the program may load DLLs from. Started elevated from a Downloads folder, a program that
// lets Windows search its own folder first runs any DLL planted beside it as administrator.
#pragma once

namespace lwp::win32 {

// The first thing the program does: restricts DLL loading to the system folder
// (SetDefaultDllDirectories with LOAD_LIBRARY_SEARCH_SYSTEM32 where the system has it; on
// Windows 7 without its 2011 loader update, SetDllDirectoryW(L"") takes the current folder out
// of the search), and makes every delay-loaded import load from the system folder by its full
// path, which no search order can redirect. The program's imports that are not KnownDLLs are
// delay-loaded, so none of them is looked up before this runs.
void RestrictDllSearchToSystem();

}  // namespace lwp::win32
