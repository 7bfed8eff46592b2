// The manifest reading path with a scrambled manifest as the input, taken both ways the program
// takes one: as the remote manifest held in memory (descramble, parse, the MAIN entry) and as the
// local manifest read from disk by the download worker (the IMAGE entries and their package
// entries).
//
// The machine has a C: drive with no \WINPE folder: a MAIN entry that passes every check still
// cannot open its target, so no transfer is ever started and the machine stays as it was.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "download/download_worker.h"
#include "download/manifest_refresh.h"
#include "package/manifest.h"
#include "platform/sim/sim_machine.h"
#include "system/path_table.h"

namespace {

constexpr char16_t kLocalCopy[] = u"C:\\fuzz\\localwinpe.xml";

struct ManifestMachine {
  ManifestMachine() : scope(machine) {
    machine.SetSystemRoot(u"C:\\Windows");
    machine.SetAnsiCodePage(936);  // double-byte titles and paths reach the conversions
    lwp::SimVolume c;
    c.letter = u'C';
    c.freeBytes = uint64_t{64} << 30;
    machine.AddVolume(c);
  }
  lwp::SimMachine machine;
  lwp::ScopedPlatform scope;
};

ManifestMachine& Machine() {
  static auto* machine = new ManifestMachine();
  return *machine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ManifestMachine& m = Machine();
  m.machine.ClearCalls();

  // The remote manifest: the start-up task's parse, then its MAIN entry.
  if (std::optional<lwp::Manifest> remote = lwp::ReadManifest(data, size))
    lwp::ApplyMainEntry(remote->main, lwp::PathOnDrive(lwp::PathSlot::LocalManifestPath, u'C'), {});

  // The local manifest: read from its file by the download worker, every IMAGE in use queued.
  m.machine.PutFile(kLocalCopy, std::string_view(reinterpret_cast<const char*>(data), size));
  lwp::DownloadTask task;
  task.manifestPath = kLocalCopy;
  lwp::BuildDownloadQueue(task);

  // The run relies on no transfer ever starting: without the folder no download can open its
  // file. A manifest file here means one did, and the machine is no longer the same for the
  // next input.
  if (m.machine.FileBytes(u"C:\\WINPE\\localwinpe.xml"))
    __builtin_trap();
  return 0;
}
