// The skin archive (layouts and images as a ZIP file) built into the host program. The Windows
// program carries the same archive as its "ZIPRES" / "IDR_ZIPRES" resource instead.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lwp {

const uint8_t* EmbeddedSkinData();
size_t EmbeddedSkinSize();

}  // namespace lwp
