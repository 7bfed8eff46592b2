#include "package/package_check.h"

#include "platform/files.h"
#include "text/wide.h"

namespace lwp {

void HeldPackageFiles::Add(std::u16string path, std::unique_ptr<Handle> handle) {
  files_.emplace_back(std::move(path), std::move(handle));
}

Handle* HeldPackageFiles::Find(const std::u16string& path) const {
  for (const auto& [held, handle] : files_) {
    if (EqualsIgnoreCase(held, path))
      return handle.get();
  }
  return nullptr;
}

}  // namespace lwp
