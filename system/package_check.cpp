#include "system/package_check.h"

#include <atomic>

namespace lwp {

namespace {

std::atomic<PackageChecker*> theChecker{nullptr};

char16_t AsciiUpper(char16_t c) {
  return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

bool SamePath(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
      return false;
  }
  return true;
}

}  // namespace

void HeldPackageFiles::Add(std::u16string path, std::unique_ptr<Handle> handle) {
  files_.emplace_back(std::move(path), std::move(handle));
}

Handle* HeldPackageFiles::Find(const std::u16string& path) const {
  for (const auto& [held, handle] : files_) {
    if (SamePath(held, path))
      return handle.get();
  }
  return nullptr;
}

void SetPackageChecker(PackageChecker* checker) {
  theChecker = checker;
}

StepResult CheckAndHoldPackageFiles(const std::vector<std::u16string>& paths,
                                    HeldPackageFiles& held) {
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
