// Facts about how this PC starts that the program reports but never decides on: fast startup
// (a shutdown then does not start WinPE), and Secure Boot with the state of its 2023 certificate
// update (what a revoked old boot manager would meet). Each read answers "unknown" on any failure:
// none of them may stop an install.
#pragma once

#include <optional>
#include <string>

namespace lwp {

inline constexpr char16_t kPowerKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power";
inline constexpr char16_t kHiberbootValue[] = u"HiberbootEnabled";
inline constexpr char16_t kSecureBootStateKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State";
inline constexpr char16_t kSecureBootStateValue[] = u"UEFISecureBootEnabled";
inline constexpr char16_t kSecureBootServicingKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\Servicing";
inline constexpr char16_t kCa2023StatusValue[] = u"UEFICA2023Status";
inline constexpr char16_t kSecureBootVariable[] = u"SecureBoot";

// HiberbootEnabled is a DWORD 1: "Shut down" then hibernates the kernel, and only "Restart"
// starts the PC from scratch through its boot manager. Absent, unreadable or another value: off.
bool FastStartupEnabled();

struct SecureBootFacts {
  // On or off; none when neither the firmware nor Windows' own record could tell.
  std::optional<bool> enabled;
  // Where `enabled` came from: u"firmware", u"registry", or empty.
  std::u16string source;
  // UEFICA2023Status as Windows' servicing writes it (NotStarted, InProgress, Updated); empty
  // when absent or not text. Any other text is kept as read, cut to a short length.
  std::u16string caUpdate;
};

// The firmware's SecureBoot variable (1 byte) first; where it cannot be read (a BIOS PC, a
// privilege not held), Windows' own record of it.
SecureBootFacts ReadSecureBootFacts();

// "Secure Boot: on (firmware), 2023 certificate update: Updated" for the run log.
std::u16string SecureBootLine(const SecureBootFacts& facts);

}  // namespace lwp
