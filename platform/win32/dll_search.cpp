// Restricting where DLLs load from, for the program's own imports and everything loaded later.
#include "platform/win32/dll_search.h"

#include "platform/win32/win32_windows.h"

#include <delayimp.h>

#include <cstdint>
#include <cstring>

namespace lwp::win32 {

namespace {

// The imports that the program's manifest binds to a side-by-side assembly (common controls 6).
// Windows resolves them by name through the manifest before it searches any folder, and a load
// by full path would bypass the manifest and give the old version.
bool IsSideBySide(const char* dll) {
  return lstrcmpiA(dll, "comctl32.dll") == 0;
}

// Loads a delay-loaded import from the system folder by its full path. Windows searches the
// folders of the path's DLL for that DLL's own imports (LOAD_WITH_ALTERED_SEARCH_PATH), so the
// program's folder is never looked at. Answers null (the helper then loads by name, which the
// manifest or the restricted search order resolves) for side-by-side imports, and when the path
// cannot be made, which a DLL name from our own import table never causes.
FARPROC WINAPI LoadFromSystemFolder(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || !info || !info->szDll || IsSideBySide(info->szDll))
    return nullptr;
  wchar_t path[MAX_PATH];
  UINT length = GetSystemDirectoryW(path, MAX_PATH);
  const size_t nameLength = std::strlen(info->szDll);
  if (length == 0 || length + 1 + nameLength >= MAX_PATH)
    return nullptr;
  path[length++] = L'\\';
  // Import names are ASCII.
  for (size_t i = 0; i < nameLength; ++i) path[length++] = wchar_t(uint8_t(info->szDll[i]));
  path[length] = L'\0';
  return reinterpret_cast<FARPROC>(LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

}  // namespace

void RestrictDllSearchToSystem() {
  __pfnDliNotifyHook2 = LoadFromSystemFolder;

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
