// A request from one thread that another thread's work end early: the download window sets it
// when the user closes the window, the worker and its transfer read it.
#pragma once

#include <atomic>

namespace lwp {

class StopFlag {
 public:
  StopFlag() = default;
  // A task is made and handed over before any second thread sees it, so a copy simply takes
  // the value of the moment.
  StopFlag(const StopFlag& other) : set_(other.IsSet()) {}
  StopFlag& operator=(const StopFlag& other) {
    set_.store(other.IsSet());
    return *this;
  }

  void Set() { set_.store(true); }
  bool IsSet() const { return set_.load(); }
  // For the transfer's progress callback, which reads the flag on libcurl's schedule.
  const std::atomic<bool>* Flag() const { return &set_; }

 private:
  std::atomic<bool> set_{false};
};

}  // namespace lwp
