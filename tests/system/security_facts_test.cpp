// Fast startup and the Secure Boot facts as a simulated PC's firmware and registry hold them:
// the firmware's own variable first, Windows' record where the firmware cannot be asked, and
// "unknown" rather than a guess.
#include "system/security_facts.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_machine.h"
#include "system/system_environment.h"
#include "tests/support/sim_disks.h"
#include "text/wide.h"

namespace lwp {
namespace {

// One simulated PC and the line it should give. The rows fill the fields by position, so a field
// added or moved here changes every row.
struct FactsCase {
  const char* name;
  bool uefi;
  std::vector<uint8_t> variable;  // empty: the firmware has none
  int recorded;                   // UEFISecureBootEnabled, -1 absent
  bool privileges;
  const char* status;  // UEFICA2023Status, nullptr absent
  std::u16string line;
};

TEST(ReadSecureBootFacts, FirmwareFirstThenWindowsRecordElseUnknown) {
  // The first row sets firmware and record against each other to show that firmware wins. A
  // two-byte variable is not taken as on, although its first byte is 1. The BIOS row has no UEFI
  // firmware to ask, and a recorded 7 is neither on nor off, so both end as unknown. The
  // certificate status is reported independently of the Secure Boot state.
  const FactsCase cases[] = {
      {"firmware on, record says off",
       true,
       {1},
       0,
       true,
       "Updated",
       u"Secure Boot: on (firmware), 2023 certificate update: Updated"},
      {"firmware off",
       true,
       {0},
       -1,
       true,
       nullptr,
       u"Secure Boot: off (firmware), 2023 certificate update: unknown"},
      {"privilege not enabled",
       true,
       {1},
       1,
       false,
       "NotStarted",
       u"Secure Boot: on (registry), 2023 certificate update: NotStarted"},
      {"variable of a wrong size",
       true,
       {1, 0},
       -1,
       true,
       nullptr,
       u"Secure Boot: unknown, 2023 certificate update: unknown"},
      {"BIOS, no record",
       false,
       {1},
       -1,
       true,
       nullptr,
       u"Secure Boot: unknown, 2023 certificate update: unknown"},
      {"record out of range",
       false,
       {},
       7,
       true,
       nullptr,
       u"Secure Boot: unknown, 2023 certificate update: unknown"},
  };
  for (const FactsCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    ScopedPlatform scope(m);
    m.SetFirmwareUefi(c.uefi);
    // An empty list means that no variable is set at all, not one of zero length.
    if (!c.variable.empty())
      m.SetFirmwareVariables({{kSecureBootVariable, c.variable}});
    // A recorded 0 is written as a real "off"; only a negative number leaves the value out.
    if (c.recorded >= 0)
      m.PutRegDword(kSecureBootStateKey, kSecureBootStateValue, uint32_t(c.recorded));
    if (c.status)
      m.PutRegString(kSecureBootServicingKey, kCa2023StatusValue, FromUtf8(c.status));
    // Has to come before the read: Windows lets a process read firmware variables only with
    // SeSystemEnvironmentPrivilege enabled. The row that skips it gets its answer from the
    // registry.
    if (c.privileges)
      EnableProgramPrivileges();
    EXPECT_EQ(SecureBootLine(ReadSecureBootFacts()), c.line);
  }
}

TEST(FastStartupEnabled, OnlyADwordOfOne) {
  struct Case {
    const char* name;
    // The registry type, then the raw bytes: 4 is REG_DWORD and 1 is REG_SZ. The text row has the
    // right size but the wrong type, and 0 1 0 0 is 256, which must not count as on merely for
    // being nonzero.
    std::optional<std::pair<uint32_t, std::vector<uint8_t>>> value;
    bool on;
  } cases[] = {
      {"absent", std::nullopt, false},
      {"1", std::pair{4u, std::vector<uint8_t>{1, 0, 0, 0}}, true},
      {"0", std::pair{4u, std::vector<uint8_t>{0, 0, 0, 0}}, false},
      {"text \"1\"", std::pair{1u, std::vector<uint8_t>{'1', 0, 0, 0}}, false},
      {"256", std::pair{4u, std::vector<uint8_t>{0, 1, 0, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    ScopedPlatform scope(m);
    if (c.value)
      m.PutRegValue(kPowerKey, kHiberbootValue, c.value->first, c.value->second);
    EXPECT_EQ(FastStartupEnabled(), c.on);
  }
}

}  // namespace
}  // namespace lwp
