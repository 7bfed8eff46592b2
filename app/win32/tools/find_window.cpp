// Smoke-test helper: `lwp-find-window <class> <title>` prints the window's handle and exits 0
// when a top-level window with that class and exact title exists, else exits 1.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fwprintf(stderr, L"usage: lwp-find-window <class> <title>\n");
    return 2;
  }
  HWND window = FindWindowW(argv[1], argv[2]);
  if (!window)
    return 1;
  RECT r{};
  GetWindowRect(window, &r);
  printf("%p %ld %ld %ld %ld %d\n", static_cast<void*>(window), r.left, r.top, r.right, r.bottom,
         IsWindowVisible(window) ? 1 : 0);
  return 0;
}
