// Owners and access lists of files and folders, between our FileSecurity and the Win32 security
// descriptor, for handles (GetSecurityInfo / SetSecurityInfo) and new folders.
#pragma once

#include "platform/win32/win32_windows.h"

#include <memory>
#include <optional>
#include <vector>

#include "platform/files.h"

namespace lwp::win32 {

// The owner and access list of an open file or folder (the handle needs READ_CONTROL).
std::optional<FileSecurity> ReadSecurity(HANDLE handle);

// Sets the owner (the handle needs WRITE_OWNER).
bool WriteOwner(HANDLE handle, const std::u16string& sid);
// Sets the access list, protected from inheritance or not as `security` says (needs WRITE_DAC).
bool WriteAccessList(HANDLE handle, const FileSecurity& security);

// A self-contained security descriptor built from a FileSecurity, for SECURITY_ATTRIBUTES.
class BuiltSecurityDescriptor {
 public:
  // Owner (when given) and access list; a null list is a NULL DACL, as present as any list.
  static std::unique_ptr<BuiltSecurityDescriptor> Build(const FileSecurity& security);
  // The owner alone, no access list present: what it is given to takes its list as if no
  // descriptor had been given (its folder's inheritable entries).
  static std::unique_ptr<BuiltSecurityDescriptor> OwnerOnly(const std::u16string& owner);
  ~BuiltSecurityDescriptor();
  SECURITY_DESCRIPTOR* get() { return &descriptor_; }
  PSID owner() const { return owner_; }
  PACL acl() const { return acl_; }

 private:
  BuiltSecurityDescriptor() = default;
  SECURITY_DESCRIPTOR descriptor_{};
  PSID owner_ = nullptr;  // from ConvertStringSidToSidW, freed with LocalFree
  PACL acl_ = nullptr;    // from LocalAlloc
  std::vector<PSID> sids_;
};

}  // namespace lwp::win32
