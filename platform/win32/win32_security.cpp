// Security descriptors of files and folders: read from a handle, written to a handle, or built
// for a folder that is created with them.
#include "platform/win32/win32_security.h"

#include "platform/win32/win32_internal.h"

namespace lwp::win32 {

namespace {

std::optional<std::u16string> SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text))
    return std::nullopt;
  std::u16string out = U(text);
  LocalFree(text);
  return out;
}

// A SID from its text, freed with LocalFree.
PSID SidOf(const std::u16string& text) {
  PSID sid = nullptr;
  if (HasEmbeddedNul(text) || !ConvertStringSidToSidW(W(text), &sid))
    return nullptr;
  return sid;
}

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};

}  // namespace

std::optional<FileSecurity> ReadSecurity(HANDLE handle) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  DWORD status = GetSecurityInfo(handle, SE_FILE_OBJECT,
                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                 nullptr, &dacl, nullptr, &raw);
  if (status != ERROR_SUCCESS) {
    FailWith(status);
    return std::nullopt;
  }
  std::unique_ptr<void, LocalFreer> descriptor(raw);
  FileSecurity out;
  std::optional<std::u16string> ownerText = SidText(owner);
  if (!ownerText) {
    FailWithLastError();
    return std::nullopt;
  }
  out.owner = *ownerText;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(raw, &control, &revision))
    out.protectedList = (control & SE_DACL_PROTECTED) != 0;
  // A NULL list and no list at all both let everyone do everything; GetSecurityInfo answers a
  // null pointer for either. Said as such, never as an empty list (which lets no one in).
  BOOL present = FALSE, defaulted = FALSE;
  PACL listed = nullptr;
  if (!dacl || !GetSecurityDescriptorDacl(raw, &present, &listed, &defaulted) || !present ||
      !listed) {
    out.nullList = true;
    return out;
  }
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace))
      continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    AccessEntry entry;
    switch (header->AceType) {
      // A callback entry allows when its condition holds, which only Windows can tell: it is
      // read as allowing, so that a right it may give others is never overlooked.
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        entry.allow = true;
        entry.mask = allowed->Mask;
        entry.sid = SidText(&allowed->SidStart).value_or(u"");
        break;
      }
      case ACCESS_DENIED_ACE_TYPE: {
        auto* denied = static_cast<ACCESS_DENIED_ACE*>(ace);
        entry.allow = false;
        entry.mask = denied->Mask;
        entry.sid = SidText(&denied->SidStart).value_or(u"");
        break;
      }
      // An allowing object entry names its account after object types: kept with no account,
      // which is no administration's, so its rights count as someone else's.
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        entry.allow = true;
        entry.mask = static_cast<ACCESS_ALLOWED_OBJECT_ACE*>(ace)->Mask;
        break;
      default:
        continue;  // denials of other forms: leaving one out only lets others seem mightier
    }
    entry.flags = header->AceFlags;
    out.entries.push_back(entry);
  }
  return out;
}

std::unique_ptr<BuiltSecurityDescriptor> BuiltSecurityDescriptor::Build(
    const FileSecurity& security) {
  std::unique_ptr<BuiltSecurityDescriptor> built(new BuiltSecurityDescriptor);
  DWORD aclBytes = sizeof(ACL);
  for (const AccessEntry& e : security.entries) {
    PSID sid = SidOf(e.sid);
    if (!sid) {
      FailWithLastError();
      return nullptr;
    }
    built->sids_.push_back(sid);
    aclBytes += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
  }
  built->acl_ = static_cast<PACL>(LocalAlloc(LPTR, aclBytes));
  if (!built->acl_ || !InitializeAcl(built->acl_, aclBytes, ACL_REVISION)) {
    FailWithLastError();
    return nullptr;
  }
  // Denials first, as Windows orders a list it evaluates.
  for (bool denials : {true, false}) {
    for (size_t i = 0; i < security.entries.size(); ++i) {
      const AccessEntry& e = security.entries[i];
      if (e.allow == denials)
        continue;
      BOOL added =
          e.allow
              ? AddAccessAllowedAceEx(built->acl_, ACL_REVISION, e.flags, e.mask, built->sids_[i])
              : AddAccessDeniedAceEx(built->acl_, ACL_REVISION, e.flags, e.mask, built->sids_[i]);
      if (!added) {
        FailWithLastError();
        return nullptr;
      }
    }
  }
  if (!security.owner.empty()) {
    built->owner_ = SidOf(security.owner);
    if (!built->owner_) {
      FailWithLastError();
      return nullptr;
    }
  }
  SECURITY_DESCRIPTOR* sd = &built->descriptor_;
  if (!InitializeSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(sd, TRUE, security.nullList ? nullptr : built->acl_, FALSE) ||
      (built->owner_ && !SetSecurityDescriptorOwner(sd, built->owner_, FALSE)) ||
      (security.protectedList &&
       !SetSecurityDescriptorControl(sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED))) {
    FailWithLastError();
    return nullptr;
  }
  return built;
}

std::unique_ptr<BuiltSecurityDescriptor> BuiltSecurityDescriptor::OwnerOnly(
    const std::u16string& owner) {
  std::unique_ptr<BuiltSecurityDescriptor> built(new BuiltSecurityDescriptor);
  built->owner_ = SidOf(owner);
  SECURITY_DESCRIPTOR* sd = &built->descriptor_;
  if (!built->owner_ || !InitializeSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorOwner(sd, built->owner_, FALSE)) {
    FailWithLastError();
    return nullptr;
  }
  return built;
}

BuiltSecurityDescriptor::~BuiltSecurityDescriptor() {
  for (PSID sid : sids_) LocalFree(sid);
  if (owner_)
    LocalFree(owner_);
  if (acl_)
    LocalFree(acl_);
}

bool WriteOwner(HANDLE handle, const std::u16string& sid) {
  std::unique_ptr<void, LocalFreer> owner(SidOf(sid));
  if (!owner) {
    FailWithLastError();
    return false;
  }
  DWORD status = SetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner.get(),
                                 nullptr, nullptr, nullptr);
  if (status != ERROR_SUCCESS) {
    FailWith(status);
    return false;
  }
  return true;
}

bool WriteAccessList(HANDLE handle, const FileSecurity& security) {
  FileSecurity listOnly = security;
  listOnly.owner.clear();
  std::unique_ptr<BuiltSecurityDescriptor> built = BuiltSecurityDescriptor::Build(listOnly);
  if (!built)
    return false;
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
  what |= security.protectedList ? PROTECTED_DACL_SECURITY_INFORMATION
                                 : UNPROTECTED_DACL_SECURITY_INFORMATION;
  // A null list is set as a NULL DACL: SetSecurityInfo takes a null pointer as exactly that.
  DWORD status = SetSecurityInfo(handle, SE_FILE_OBJECT, what, nullptr, nullptr,
                                 security.nullList ? nullptr : built->acl(), nullptr);
  if (status != ERROR_SUCCESS) {
    FailWith(status);
    return false;
  }
  return true;
}

}  // namespace lwp::win32
