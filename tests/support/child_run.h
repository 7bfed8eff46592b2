// A program run as a child process with its standard output in a pipe and no input, killed when
// it runs past a limit: a hang ends as a failed run, never as a test that never ends.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace lwp {

struct ChildRun {
  int status = -1;      // the exit status; 128 + signal when a signal ended it
  bool killed = false;  // ran past the limit
  std::string output;   // its standard output
  double seconds = 0;   // real time the run took
};

// Runs argv[0] (a path, not looked up) with those arguments.
ChildRun RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

}  // namespace lwp
