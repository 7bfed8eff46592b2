// GUID text in registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 units, upper-case hex
// when made (as StringFromCLSID makes it), either case when read (as CLSIDFromString reads it).
#pragma once

#include <optional>
#include <string>

#include "text/guid.h"

namespace lwp {

inline constexpr size_t kGuidTextLength = 38;

std::u16string GuidText(const Guid& guid);
// Nothing unless the text is exactly a braced 8-4-4-4-12 hexadecimal GUID.
std::optional<Guid> ParseGuidText(const char16_t* text);

}  // namespace lwp
