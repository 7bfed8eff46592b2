// The Windows program's entry: the real machine, the Windows UI backend, and the skin archive
// from the executable's own resources. The shared entry reads the command line (GetCommandLineW,
// through the backend) and runs /install, /remove or /? without windows; what those print goes
// to the parent's console, attached with AttachConsole(ATTACH_PARENT_PROCESS) at the first
// line, or to the file or pipe the output is redirected to. The exit code is theirs.
#include "app/entry.h"
#include "kit/kit.h"
#include "kit/win32/win32_backend.h"
#include "kit/win32/win32_headers.h"
#include "platform/platform.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/win32_platform.h"

namespace {

std::optional<lwp::SkinResource> LoadSkinResource() {
  HRSRC found = FindResourceW(nullptr, L"IDR_ZIPRES", L"ZIPRES");
  if (!found)
    return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (!loaded)
    return std::nullopt;
  // Resources of the executable stay mapped for the whole run; the kit copies the bytes anyway.
  lwp::SkinResource skin;
  skin.size = SizeofResource(nullptr, found);
  skin.data = static_cast<const uint8_t*>(LockResource(loaded));
  if (!skin.data)
    skin.size = 0;
  FreeResource(loaded);
  return skin;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Before anything can load a DLL.
  lwp::win32::RestrictDllSearchToSystem();
  lwp::SetPlatform(&lwp::Win32Platform());
  static lwp::kit::Win32Backend backend;
  lwp::kit::SetBackend(&backend);
  // The product's run: its transfer settings stay the defaults (the system's authorities, no
  // routes).
  lwp::RunState run;
  return lwp::LocalWinPeMain(instance, LoadSkinResource, run);
}
