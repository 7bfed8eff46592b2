// Named mutexes: the machine-wide names a program uses to see whether another copy of it runs.
#include "platform/sim/sim_internal.h"

namespace lwp {

// One handle on a named mutex; the name is free again when the last handle closes.
class SimMachine::MutexHandle : public NamedObject {
 public:
  MutexHandle(SimMachine& machine, std::u16string key) : machine_(machine), key_(std::move(key)) {}
  ~MutexHandle() override {
    std::lock_guard lock(machine_.mu_);
    auto it = machine_.namedMutexes_.find(key_);
    if (it != machine_.namedMutexes_.end() && --it->second <= 0)
      machine_.namedMutexes_.erase(it);
  }

 private:
  SimMachine& machine_;
  std::u16string key_;
};

void SimMachine::HoldNamedMutex(const std::u16string& name) {
  std::lock_guard lock(mu_);
  ++namedMutexes_[UpperCase(name)];
}

Result<SystemServices::NamedMutex> SimSystem::CreateNamedMutex(const std::u16string& name) {
  m_.Record("CreateNamedMutex", {Utf8(name)});
  std::lock_guard lock(m_.mu_);
  if (WinError error = m_.Failing("CreateNamedMutex"))
    return Fail(error);
  const std::u16string key = UpperCase(name);
  int& handles = m_.namedMutexes_[key];
  const bool existed = handles > 0;
  ++handles;
  return NamedMutex{std::make_unique<SimMachine::MutexHandle>(m_, key), existed};
}

}  // namespace lwp
