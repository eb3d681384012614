#pragma once
// The call types a user may place a call with, their stored form
// ("defaultCallType", the raw value 1 to 5) and the platform's rules for
// which of them can be chosen. The desktop check is an argument, so the
// handheld rules stay testable; the program always passes true.

#include <optional>
#include <string>
#include <vector>

namespace app {

enum class OutgoingCallType { cti = 1, direct = 2, sip = 3, ask = 4, default_ = 5 };

constexpr int rawValue(OutgoingCallType type) { return static_cast<int>(type); }
// Exactly 1 to 5; anything else is none.
std::optional<OutgoingCallType> outgoingCallTypeFromRawValue(long long raw);

// The types a user may choose: desktop sip, cti; handheld ask, cti, direct, sip.
std::vector<OutgoingCallType> selectableOutgoingCallTypes(bool desktop);
// The stored integer when it names a selectable type, else the platform
// default (desktop sip, handheld ask).
OutgoingCallType outgoingCallTypeFromStoredValue(long long stored, bool desktop);
// The display text of option titles and log lines.
std::string localizedTitle(OutgoingCallType type);

// What decides whether a type is available on this device.
struct OutgoingCallTypeConditions {
    bool desktop = true;
    bool ctiPossible = true;
    std::string deviceModelName;
    bool ipTelephonyActive = false;      // desktop: the keychain's telephony switch
    bool accountForRegister = false;     // handheld: an account configuration exists
};
bool isAvailable(OutgoingCallType type, const OutgoingCallTypeConditions& conditions);

}  // namespace app
