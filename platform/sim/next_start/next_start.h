// The model of the next start: what the simulated PC starts when it is next switched on, and the
// start after that, worked out from what lies on its disks as its firmware and the Windows boot
// manager read them (the boot files, the store file, the volumes and their files). It follows
// the firmware's and the boot manager's documented behaviour (docs/next-start.md), never the
// program's own code, so the words a run ends with can be held against it.
#pragma once

#include <optional>
#include <string>

namespace lwp {
class SimMachine;
}

namespace lwp::nextstart {

struct Start {
  enum class Kind {
    WinPe,    // a RAM disk WinPE entry that starts: `entry`, its image `where`
    Windows,  // a Windows loader that starts: `entry`, its loader file `where`
    Other,    // another boot application (memory test, resume...): `entry`
    Fails,    // the start ends at an error screen or waits: `detail` says why
  };
  Kind kind = Kind::Fails;
  std::string entry;   // the object started, as its key is named (lowered)
  std::string where;   // the image or loader file, with its drive letter when it has one
  std::string detail;  // WinPE: whose image it is; Fails: the reason
  int volume = -1;     // the machine's volume of the image or the loader file, where known

  // "WinPE {guid} from C:\WINPE\WINPE.WIM (the package's image)", "Windows {guid} from
  // C:\Windows\system32\winload.efi", "other {guid}", "fails: <reason>".
  std::string Text() const;
  bool operator==(const Start&) const = default;
};

struct Starts {
  Start next;   // the next start
  Start after;  // the start after it: a one-time sequence is used once
};

// The package's WinPE files, to tell its image from another.
struct KnownPackage {
  std::string image;  // WINPE.WIM's bytes
  std::string sdi;    // BOOT.SDI's bytes
};

// What the machine starts, as its disks stand now. With `package`, a WinPE start whose image or
// SDI file is not the package's is a failure; without, the image's size is named.
Starts PredictStarts(const SimMachine& machine, const KnownPackage* package);

}  // namespace lwp::nextstart
