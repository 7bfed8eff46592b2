// Text in the machine's ANSI code page: the manifests and the storage descriptor carry it, the
// program works in UTF-16. The conversion asks the platform, so it lives here and not in text/.
#pragma once

#include <optional>
#include <string>

namespace lwp {

// UTF-16 to the machine's ANSI code page and back (precomposed characters). Nothing for a null
// input, text that does not convert, or a conversion size of 0.
std::optional<std::string> WideToAnsi(const char16_t* text);
std::optional<std::u16string> AnsiToWide(const char* text);

}  // namespace lwp
