// What a package download tells whoever shows it, as typed calls. The worker thread makes them
// and never calls into a user interface: each sink hands what it gets to its own side (the
// download window's thread, the console) and returns at once, never waiting for that side.
#pragma once

#include <cstdint>
#include <string>

#include "system/step_result.h"

namespace lwp {

class DownloadSink {
 public:
  virtual ~DownloadSink() = default;
  // The file now being worked on, by its title in the manifest: the progress that follows is
  // this file's.
  virtual void File(const std::u16string& title) = 0;
  // How far the current file has come: the bytes it holds of its whole size, a resumed file's
  // leftover included (the speed is told from how the count grows). Said only once both are
  // known and above one byte.
  virtual void Progress(uint64_t received, uint64_t total) = 0;
  // A finished status text, to be shown as it is.
  virtual void Status(const std::u16string& text) = 0;
  // The run has ended with `outcome`: the worker's last call.
  virtual void End(const StepResult& outcome) = 0;
};

}  // namespace lwp
