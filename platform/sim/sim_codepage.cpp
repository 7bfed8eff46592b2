// The machine's ANSI code page, converted with iconv. Like MultiByteToWideChar and
// WideCharToMultiByte without MB_ERR_INVALID_CHARS, text that does not convert is replaced by the
// default character rather than failing the call.
#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "platform/sim/sim_internal.h"

namespace lwp {

namespace {

// Pages with a common iconv name of their own are mapped by hand; any other goes by number, so
// 1252 becomes CP1252. A name iconv does not know makes iconv_open fail, which the callers answer
// as an invalid parameter.
std::string IconvName(uint32_t codePage) {
  switch (codePage) {
    case 65001:
      return "UTF-8";
    case 20127:
      return "ASCII";
    case 28591:
      return "ISO-8859-1";
    default:
      return "CP" + std::to_string(codePage);
  }
}

// Converts `in` with `cd`; an input unit of `step` bytes that cannot be converted is skipped and
// `replacement` is written in its place.
bool Convert(iconv_t cd, const std::string& in, size_t step, const std::string& replacement,
             std::string* out) {
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  // This is only a working size: when output does not fit, iconv stops with E2BIG, what it wrote
  // is appended to `out`, and the loop goes on from the moved `src`.
  std::string buffer(in.size() * 4 + 16, '\0');
  while (true) {
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    size_t r = iconv(cd, srcLeft ? &src : nullptr, &srcLeft, &dst, &dstLeft);
    out->append(buffer.data(), buffer.size() - dstLeft);
    if (r != size_t(-1)) {
      if (srcLeft == 0)
        break;
      continue;
    }
    if (errno == E2BIG)
      continue;
    if (errno == EILSEQ || errno == EINVAL) {
      // EINVAL is a sequence cut off at the end of the input, EILSEQ one that cannot be converted.
      // The skip is capped at what is left so that srcLeft cannot wrap round.
      size_t skip = std::min(step, srcLeft);
      src += skip;
      srcLeft -= skip;
      out->append(replacement);
      // Puts the descriptor back in its initial shift state before the rest is read.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (srcLeft == 0)
        break;
      continue;
    }
    return false;
  }
  // Flush any shift state.
  char* dst = buffer.data();
  size_t dstLeft = buffer.size();
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out->append(buffer.data(), buffer.size() - dstLeft);
  return true;
}

}  // namespace

void SimMachine::SetAnsiCodePage(uint32_t codePage) {
  std::lock_guard lock(mu_);
  codePage_ = codePage;
}

uint32_t SimSystem::AnsiCodePage() {
  m_.Record("GetACP", {});
  std::lock_guard lock(m_.mu_);
  return m_.codePage_;
}

Result<std::u16string> SimSystem::MultiByteToWide(const std::string& ansi) {
  m_.Record("MultiByteToWideChar", {std::to_string(ansi.size())});
  if (WinError e = m_.FailingThisCall())
    return Fail(e);
  if (ansi.empty())
    return std::u16string();
  uint32_t cp;
  {
    // The page is copied under the lock, so the conversion itself runs without holding it.
    std::lock_guard lock(m_.mu_);
    cp = m_.codePage_;
  }
  iconv_t cd = iconv_open("UTF-16LE", IconvName(cp).c_str());
  if (cd == iconv_t(-1))
    return Fail(win::ERROR_INVALID_PARAMETER_);
  std::string bytes;
  // The length 2 is needed to keep the zero byte: 3F 00 is '?' in UTF-16LE.
  bool ok = Convert(cd, ansi, 1, std::string("\x3F\x00", 2), &bytes);
  iconv_close(cd);
  if (!ok)
    return Fail(win::ERROR_INVALID_PARAMETER_);
  std::u16string wide(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
  return wide;
}

Result<std::string> SimSystem::WideToMultiByte(const std::u16string& wide) {
  m_.Record("WideCharToMultiByte", {std::to_string(wide.size())});
  if (WinError e = m_.FailingThisCall())
    return Fail(e);
  if (wide.empty())
    return std::string();
  uint32_t cp;
  {
    std::lock_guard lock(m_.mu_);
    cp = m_.codePage_;
  }
  iconv_t cd = iconv_open(IconvName(cp).c_str(), "UTF-16LE");
  if (cd == iconv_t(-1))
    return Fail(win::ERROR_INVALID_PARAMETER_);
  // Bytes are laid out low first whatever the host's order: U+20AC becomes AC 20. Naming UTF-16LE
  // rather than UTF-16 means no byte order mark is involved.
  std::string bytes(wide.size() * 2, '\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    bytes[2 * i] = char(wide[i] & 0xFF);
    bytes[2 * i + 1] = char(wide[i] >> 8);
  }
  std::string out;
  bool ok = Convert(cd, bytes, 2, "?", &out);
  iconv_close(cd);
  if (!ok)
    return Fail(win::ERROR_INVALID_PARAMETER_);
  return out;
}

}  // namespace lwp
