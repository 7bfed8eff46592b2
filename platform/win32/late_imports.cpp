// Binding a late-bound import on its first call. The program imports at start only DLLs that
// Windows loads from its own folder whatever the search order (KnownDLLs); every other system DLL
// it calls is bound here, loaded from the system folder by full path, so a DLL planted beside the
// program is never run as administrator. The tables this reads are written at build time
// (tools/pe/late_imports.py): one standard delay-import descriptor per function, whose import
// address table is the slot that the program's calls go through. The slot starts at a stub that
// calls this function and then jumps to what it answers.
#include "platform/win32/late_imports.h"

#include "platform/win32/win32_windows.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace lwp::win32 {

namespace {

// IMAGE_DELAYLOAD_DESCRIPTOR with RVA fields (attributes 1).
struct DelayDescriptor {
  uint32_t attributes;
  uint32_t dllName;
  uint32_t moduleHandle;
  uint32_t addressTable;
  uint32_t nameTable;
  uint32_t boundAddressTable;
  uint32_t unloadAddressTable;
  uint32_t timeStamp;
};
static_assert(sizeof(DelayDescriptor) == 32);

template <typename T>
T* AtRva(uint32_t rva) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(&__ImageBase) + rva);
}

// The imports that the program's manifest binds to a side-by-side assembly (common controls 6).
// Windows resolves them by name through the manifest before it searches any folder, and a load
// by full path would bypass the manifest and give the old version.
bool IsSideBySide(const char* dll) {
  return lstrcmpiA(dll, "comctl32.dll") == 0;
}

// Loads a system DLL from the system folder by its full path. Windows searches the folders of the
// path's DLL for that DLL's own imports (LOAD_WITH_ALTERED_SEARCH_PATH), so the program's folder
// is never looked at.
HMODULE LoadSystemDll(const char* dll) {
  if (IsSideBySide(dll)) {
    wchar_t name[32];
    const size_t length = std::strlen(dll);
    if (length >= 32)
      return nullptr;
    for (size_t i = 0; i <= length; ++i) name[i] = wchar_t(uint8_t(dll[i]));
    return LoadLibraryW(name);
  }
  wchar_t path[MAX_PATH];
  UINT length = GetSystemDirectoryW(path, MAX_PATH);
  const size_t nameLength = std::strlen(dll);
  if (length == 0 || length + 1 + nameLength >= MAX_PATH) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  path[length++] = L'\\';
  // Import names are ASCII.
  for (size_t i = 0; i < nameLength; ++i) path[length++] = wchar_t(uint8_t(dll[i]));
  path[length] = L'\0';
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// A function the program calls cannot be reached: the program cannot go on, and ends as Windows
// ends a program whose start-time import is missing, with the same status. The reason goes to a
// debugger and to the standard error a console or a test harness gave the program.
[[noreturn]] void FailBinding(const char* dll, const char* function, DWORD error, UINT status) {
  char text[256];
  const int length = std::snprintf(
      text, sizeof text, "localwinpe: cannot bind %s!%s from the system folder (error %lu)\n", dll,
      function, static_cast<unsigned long>(error));
  OutputDebugStringA(text);
  HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (standardError && standardError != INVALID_HANDLE_VALUE && length > 0)
    WriteFile(standardError, text, DWORD(std::min<int>(length, sizeof text - 1)), &written,
              nullptr);
  ExitProcess(status);
}

}  // namespace

}  // namespace lwp::win32

extern "C" void* lwp_resolve_late_import(const void* descriptorAddress, void** slot) {
  using namespace lwp::win32;
  // The binding happens inside the program's call: whatever error the caller had set must still
  // be there when the function it called begins.
  const DWORD callerError = GetLastError();
  const auto* descriptor = static_cast<const DelayDescriptor*>(descriptorAddress);
  const char* dll = AtRva<const char>(descriptor->dllName);
  auto** module = AtRva<void*>(descriptor->moduleHandle);

  const size_t index = size_t(slot - AtRva<void*>(descriptor->addressTable));
  const uintptr_t entry = AtRva<uintptr_t>(descriptor->nameTable)[index];
  const uintptr_t ordinalFlag = uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1);
  char ordinalText[16];
  const char* function;
  if (entry & ordinalFlag) {
    std::snprintf(ordinalText, sizeof ordinalText, "#%u", unsigned(entry & 0xFFFF));
    function = ordinalText;
  } else {
    function = AtRva<IMAGE_IMPORT_BY_NAME>(uint32_t(entry))->Name;
  }

  void* handle = InterlockedCompareExchangePointer(module, nullptr, nullptr);
  if (!handle) {
    HMODULE loaded = LoadSystemDll(dll);
    if (!loaded)
      FailBinding(dll, function, GetLastError(), 0xC0000135u /* STATUS_DLL_NOT_FOUND */);
    // Two threads may bind functions of one DLL at once: the first handle stored stays, the
    // other load is given back.
    handle = InterlockedCompareExchangePointer(module, loaded, nullptr);
    if (handle)
      FreeLibrary(loaded);
    else
      handle = loaded;
  }
  const char* lookup =
      (entry & ordinalFlag) ? reinterpret_cast<const char*>(entry & 0xFFFF) : function;
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle), lookup);
  if (!address)
    FailBinding(dll, function, GetLastError(), 0xC0000139u /* STATUS_ENTRYPOINT_NOT_FOUND */);
  void* target = reinterpret_cast<void*>(address);
  InterlockedExchangePointer(slot, target);
  SetLastError(callerError);
  return target;
}
