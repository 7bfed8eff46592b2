/*
 * Gives contract cases helpers for files, unique names and privileges. The fixture's members go
 * through Sys(), so a case's own preparation runs on the same platform it tests. Write ends in a
 * fatal test failure when it cannot store the bytes, while Read and LinkCount report a file they
 * cannot open through their return value, so a case can also ask about a missing file.
 */
#include "tests/contract/contract_ground.h"

#include "platform/files.h"
#include "platform/system_services.h"
#include "tests/support/result_value.h"
#include "text/guid_text.h"

namespace lwp::contract {

std::string Narrow(const std::u16string& text) {
  std::string out;
  // Works per UTF-16 unit, so a character stored as a surrogate pair shows as two question marks.
  for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

void Contract::Write(const std::u16string& path, const std::string& bytes) {
  Result<std::unique_ptr<Handle>> file = Sys().files().CreateFile(
      path, win::GENERIC_WRITE_, 0, win::CREATE_ALWAYS_, win::FILE_ATTRIBUTE_NORMAL_);
  ASSERT_TRUE(file) << Narrow(path) << ": error " << file.error();
  ASSERT_EQ(ValueOf((*file)->Write(reinterpret_cast<const uint8_t*>(bytes.data()),
                                   uint32_t(bytes.size()))),
            bytes.size())
      << Narrow(path);
}

std::string Contract::Read(const std::u16string& path) {
  Result<std::unique_ptr<Handle>> file =
      Sys().files().CreateFile(path, win::GENERIC_READ_, win::FILE_SHARE_READ_, win::OPEN_EXISTING_,
                               win::FILE_ATTRIBUTE_NORMAL_);
  if (!file)
    return "<missing>";
  std::string bytes;
  uint8_t chunk[4096];
  // A read that succeeds with zero bytes marks the end of the file, so the result's truth alone
  // does not end the loop.
  while (Result<uint32_t> got = (*file)->ReadInto(chunk, sizeof chunk)) {
    if (*got == 0)
      break;
    bytes.append(reinterpret_cast<const char*>(chunk), *got);
  }
  return bytes;
}

std::optional<uint32_t> Contract::LinkCount(const std::u16string& path) {
  Result<std::unique_ptr<Handle>> file = Sys().files().CreateFile(
      path, win::GENERIC_READ_,
      win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_ | win::FILE_SHARE_DELETE_, win::OPEN_EXISTING_,
      win::FILE_ATTRIBUTE_NORMAL_);
  if (!file)
    return std::nullopt;
  return ValueOf((*file)->LinkCount());
}

std::u16string Contract::UniqueName(const std::u16string& prefix) {
  std::u16string guid = GuidText(Sys().system().CoCreateGuid().value_or(Guid{}));
  // Cuts off the braces: 38 characters of GUID text leave 36.
  return prefix + guid.substr(1, guid.size() - 2);
}

bool Contract::EnablePrivilege(const std::u16string& name) {
  Result<std::unique_ptr<Token>> token =
      Sys().system().OpenProcessToken(win::TOKEN_ADJUST_PRIVILEGES_ | win::TOKEN_QUERY_);
  Result<Luid> luid = Sys().system().LookupPrivilegeValue(name);
  // The order matters: both results are tested before they are dereferenced.
  return token && luid && (*token)->AdjustPrivilege(*luid, win::SE_PRIVILEGE_ENABLED_);
}

}  // namespace lwp::contract
