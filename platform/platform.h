// The Windows operations the program's logic needs, by area, one method each, with typed results.
//
// Two implementations: platform/win32 (the real calls) and platform/sim (a simulated machine for
// the host build). Everything above this layer reaches Windows only through `Sys()`, which hands
// out the areas:
//
//   Sys().files()     files and folders by path, and the handles CreateFileW answers (files.h)
//   Sys().registry()  keys under HKEY_LOCAL_MACHINE and loaded hives (registry.h)
//   Sys().storage()   volumes, drive letters, free space, BitLocker (storage.h)
//   Sys().system()    processes, the token, named objects, the running Windows' facts
//   (system_services.h) Sys().network()   proxy settings (network.h) Sys().firmware()  UEFI
//   variables (firmware.h)
//
// Conventions: a call that can fail answers a `Result` (platform/result.h): its value, or the
// Win32 error code it failed with; a fact that cannot fail answers a plain value. Nothing throws.
// Paths and names are UTF-16.
#pragma once

#include "platform/result.h"
#include "platform/win_types.h"

namespace lwp {

class Files;
class Registry;
class Storage;
class SystemServices;
class Network;
class Firmware;

class Platform {
 public:
  virtual ~Platform() = default;

  virtual Files& files() = 0;
  virtual Registry& registry() = 0;
  virtual Storage& storage() = 0;
  virtual SystemServices& system() = 0;
  virtual Network& network() = 0;
  virtual Firmware& firmware() = 0;
};

// The platform of this process. Set once by the entry (or a test) before anything else runs.
Platform& Sys();
void SetPlatform(Platform* platform);

}  // namespace lwp
