/*
 * Keeps one process-wide checker pointer, not owned here, through which checks are forwarded, and
 * a list owning the handles of checked files.
 */
#include "system/package_check.h"

#include <atomic>

#include "text/wide.h"

namespace lwp {

namespace {

std::atomic<PackageChecker*> theChecker{nullptr};

}  // namespace

void HeldPackageFiles::Add(std::u16string path, std::unique_ptr<Handle> handle) {
  files_.emplace_back(std::move(path), std::move(handle));
}

// The handle stays owned by this object; a path added twice yields the first one.
Handle* HeldPackageFiles::Find(const std::u16string& path) const {
  for (const auto& [held, handle] : files_) {
    if (EqualsIgnoreCase(held, path))
      return handle.get();
  }
  return nullptr;
}

void SetPackageChecker(PackageChecker* checker) {
  theChecker = checker;
}

StepResult CheckAndHoldPackageFiles(const std::vector<std::u16string>& paths,
                                    HeldPackageFiles& held) {
  // Loaded once, so the null test and the call below see the same pointer.
  PackageChecker* checker = theChecker;
  if (!checker)
    return StepResult::Failed(Step::PackageNoChecker);
  return checker->CheckAndHold(paths, held);
}

ScopedPackageChecker::ScopedPackageChecker(PackageChecker& checker) : before_(theChecker) {
  theChecker = &checker;
}

ScopedPackageChecker::~ScopedPackageChecker() {
  theChecker = before_;
}

}  // namespace lwp
