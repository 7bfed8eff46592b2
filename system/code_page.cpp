/*
 * Both directions copy the NUL-terminated input into a string, pass it to the platform's converter
 * and turn a failure into nullopt.
 */
#include "system/code_page.h"

#include "platform/platform.h"
#include "platform/system_services.h"

namespace lwp {

std::optional<std::string> WideToAnsi(const char16_t* text) {
  if (!text)
    return std::nullopt;
  auto converted = Sys().system().WideToMultiByte(std::u16string(text));
  // An empty result counts as a failure, so a returned string is never empty.
  if (!converted || converted->empty())
    return std::nullopt;
  return *std::move(converted);
}

std::optional<std::u16string> AnsiToWide(const char* text) {
  if (!text)
    return std::nullopt;
  auto converted = Sys().system().MultiByteToWide(std::string(text));
  if (!converted || converted->empty())
    return std::nullopt;
  return *std::move(converted);
}

}  // namespace lwp
