// The skin archive as the program takes it from its resource: the ZIP directory read, then every
// member read back (sizes, compression and CRC-32 checked), and each layout member read as a
// window layout.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/kit.h"
#include "kit/window_layout.h"

namespace {

bool IsLayoutName(const std::u16string& name) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, u".xml") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!lwp::kit::SetSkinArchive(data, size))
    return 0;
  const lwp::kit::SkinArchive& skin = *lwp::kit::Skin();
  for (const std::u16string& name : skin.Names()) {
    skin.Contains(name);
    std::optional<std::vector<uint8_t>> member = skin.Read(name);
    if (member && IsLayoutName(name)) {
      std::vector<std::u16string> problems;
      lwp::kit::ReadLayout(
          std::string_view(reinterpret_cast<const char*>(member->data()), member->size()),
          &problems);
    }
  }
  lwp::kit::SetSkinArchive(nullptr, 0);
  return 0;
}
