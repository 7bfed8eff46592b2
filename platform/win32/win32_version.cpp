// Version resources of files: GetFileVersionInfoSizeW, GetFileVersionInfoW and the root value
// of a block (VerQueryValueW).
#include "platform/win32/win32_internal.h"

namespace lwp::win32 {

Result<uint32_t> Win32Files::GetFileVersionInfoSize(const std::u16string& path) {
  if (HasEmbeddedNul(path))
    return Fail(FailWith(ERROR_INVALID_NAME));
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(W(path), &handle);
  if (size == 0)
    return Fail(FailWithLastError());
  return uint32_t(size);
}

Result<std::vector<uint8_t>> Win32Files::GetFileVersionInfo(const std::u16string& path,
                                                            uint32_t size) {
  if (HasEmbeddedNul(path))
    return Fail(FailWith(ERROR_INVALID_NAME));
  std::vector<uint8_t> block(std::max<uint32_t>(size, 1), 0);
  if (!GetFileVersionInfoW(W(path), 0, size, block.data()))
    return Fail(FailWithLastError());
  block.resize(size);
  return block;
}

Result<std::vector<uint8_t>> Win32Files::VerQueryRootValue(const std::vector<uint8_t>& block) {
  if (block.empty())
    return Fail(FailWith(ERROR_INVALID_PARAMETER));
  // VerQueryValueW may use the space after the block for converted texts, as it does in blocks
  // from GetFileVersionInfoW; a private copy with room keeps the caller's bytes untouched.
  std::vector<uint8_t> copy(block.size() * 2 + 64, 0);
  std::memcpy(copy.data(), block.data(), block.size());
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(copy.data(), L"\\", &value, &length) || !value)
    return Fail(FailWithLastError());
  // Never hand out bytes from outside the block, whatever length the block claims.
  auto* begin = static_cast<const uint8_t*>(value);
  const uint8_t* blockEnd = copy.data() + block.size();
  if (begin < copy.data() || begin > blockEnd)
    return Fail(FailWith(ERROR_INVALID_DATA));
  size_t available = size_t(blockEnd - begin);
  return std::vector<uint8_t>(begin, begin + std::min<size_t>(length, available));
}

}  // namespace lwp::win32
