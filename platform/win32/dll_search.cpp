// Restricting where DLLs load from, for everything loaded after the program's start.
#include "platform/win32/dll_search.h"

#include "platform/win32/win32_windows.h"

namespace lwp::win32 {

void RestrictDllSearchToSystem() {
  // Looked up at run time: Windows 7 has it only with its 2011 loader update (KB2533623).
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  auto setDefault = kernel32 ? reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
                                   GetProcAddress(kernel32, "SetDefaultDllDirectories")))
                             : nullptr;
  if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
    return;
  SetDllDirectoryW(L"");
}

}  // namespace lwp::win32
