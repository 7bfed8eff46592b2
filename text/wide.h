// UTF-16 text helpers: copies, case-insensitive comparison, UTF-8. The ANSI code page of the
// machine is the system layer's (system/code_page.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace lwp {

// Units before the first NUL.
size_t WideLength(const char16_t* text);

// A new terminated copy; nothing for a null or empty input.
std::optional<std::u16string> DuplicateWide(const char16_t* text);

// _wcsicmp: 0 when equal ignoring the case of A-Z/a-z (and Latin-1 letters), else the sign of
// the first difference after folding to lower case.
int CompareIgnoreCase(const char16_t* a, const char16_t* b);
inline bool EqualsIgnoreCase(const std::u16string& a, const std::u16string& b) {
  return CompareIgnoreCase(a.c_str(), b.c_str()) == 0;
}

// ASCII to UTF-16, for literals and for texts known to be ASCII.
std::u16string WidenAscii(const std::string& ascii);

// UTF-8 <-> UTF-16 (for tools, file formats and test output; not the ANSI code page).
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

}  // namespace lwp
