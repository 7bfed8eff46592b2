// Stands in for the boot editor in the process tests: waits, then writes what it was started
// with into a marker file, so the test can tell that it ran hidden and was waited for.
//
//   stand_in.exe <marker-path> <delay-ms>
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3)
    return 2;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  Sleep(DWORD(_wtoi(argv[2])));

  // Written under a temporary name and moved into place, so the marker appears whole or not at
  // all.
  wchar_t temporary[MAX_PATH + 8];
  _snwprintf(temporary, MAX_PATH + 8, L"%ls.tmp", argv[1]);
  temporary[MAX_PATH + 7] = L'\0';
  FILE* marker = _wfopen(temporary, L"wb");
  if (!marker)
    return 3;
  std::fprintf(marker, "flags=%lu show=%u argv0=%ls", static_cast<unsigned long>(startup.dwFlags),
               static_cast<unsigned>(startup.wShowWindow), argv[0]);
  std::fclose(marker);
  return MoveFileExW(temporary, argv[1], MOVEFILE_REPLACE_EXISTING) ? 7 : 4;
}
