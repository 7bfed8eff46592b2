// Volumes the sim's own tests start from.
#pragma once

#include "platform/sim/sim_machine.h"

namespace lwp {

// C: and D:, two NTFS volumes on no particular disk.
inline void AddPlainVolumes(SimMachine& m) {
  SimVolume c;
  c.guid.data1 = 0xC;
  c.letter = u'C';
  c.freeBytes = 50ull << 30;
  m.AddVolume(c);
  SimVolume d;
  d.guid.data1 = 0xD;
  d.letter = u'D';
  d.freeBytes = 20ull << 30;
  m.AddVolume(d);
}

}  // namespace lwp
