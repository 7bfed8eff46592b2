// Smoke-test helper, run under Wine beside the program:
//   lwp-find-window find <class> <title|*>      prints "left top right bottom visible iconic" of
//                                               the top-level window; exit 1 when there is none
//   lwp-find-window minimize <class> <title|*>  minimises it
//   lwp-find-window close <class> <title|*>     asks it to close (WM_CLOSE, as Alt+F4 would)
// A title of "*" matches any title.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    fwprintf(stderr, L"usage: lwp-find-window find|minimize|close <class> <title|*>\n");
    return 2;
  }
  const wchar_t* title = wcscmp(argv[3], L"*") == 0 ? nullptr : argv[3];
  HWND window = FindWindowW(argv[2], title);
  if (!window)
    return 1;
  if (wcscmp(argv[1], L"minimize") == 0) {
    ShowWindow(window, SW_MINIMIZE);
    return 0;
  }
  if (wcscmp(argv[1], L"close") == 0)
    return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  RECT r{};
  GetWindowRect(window, &r);
  printf("%ld %ld %ld %ld %d %d\n", r.left, r.top, r.right, r.bottom,
         IsWindowVisible(window) ? 1 : 0, IsIconic(window) ? 1 : 0);
  return 0;
}
