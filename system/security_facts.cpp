#include "system/security_facts.h"

#include <vector>

#include "platform/firmware.h"
#include "platform/platform.h"
#include "system/registry.h"

namespace lwp {

namespace {

// A status is one short word; anything longer is not what servicing writes.
constexpr size_t kStatusMaxUnits = 32;

}  // namespace

bool FastStartupEnabled() {
  std::optional<RegValue> value = HklmReadValueSized(kPowerKey, kHiberbootValue);
  if (!value || value->size() != 4)
    return false;
  const uint8_t* b = value->bytes();
  return b[0] == 1 && b[1] == 0 && b[2] == 0 && b[3] == 0;
}

SecureBootFacts ReadSecureBootFacts() {
  SecureBootFacts facts;
  // The variable is one byte; anything else is not what the firmware keeps there.
  if (Result<std::vector<uint8_t>> bytes =
          Sys().firmware().ReadFirmwareVariable(kSecureBootVariable, win::EFI_GLOBAL_VARIABLE_);
      bytes && bytes->size() == 1 && (*bytes)[0] <= 1) {
    facts.enabled = (*bytes)[0] == 1;
    facts.source = u"firmware";
  } else if (std::optional<RegValue> value =
                 HklmReadValueSized(kSecureBootStateKey, kSecureBootStateValue);
             value && value->size() == 4) {
    const uint8_t* b = value->bytes();
    const uint32_t state = b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    if (state <= 1) {
      facts.enabled = state == 1;
      facts.source = u"registry";
    }
  }
  if (std::optional<RegValue> status =
          HklmReadValueSized(kSecureBootServicingKey, kCa2023StatusValue)) {
    // text() stops at the value's NUL or the zero slack after it.
    std::u16string text = status->text();
    if (text.size() > kStatusMaxUnits)
      text.resize(kStatusMaxUnits);
    facts.caUpdate = text;
  }
  return facts;
}

std::u16string SecureBootLine(const SecureBootFacts& facts) {
  std::u16string line = u"Secure Boot: ";
  if (facts.enabled)
    line += (*facts.enabled ? u"on (" : u"off (") + facts.source + u")";
  else
    line += u"unknown";
  line += u", 2023 certificate update: ";
  line += facts.caUpdate.empty() ? std::u16string(u"unknown") : facts.caUpdate;
  return line;
}

}  // namespace lwp
