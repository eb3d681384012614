/*
 * Turns stored integers into call types, and call types into titles and availability. A stored
 * value has to pass the raw range and then the platform's list, while availability is a separate
 * question answered from conditions the caller has gathered.
 */
#include "app/Models/Anruf/OutgoingCallType.h"

#include <algorithm>

#include "framework/L10n/L10n.h"

namespace app {

std::optional<OutgoingCallType> outgoingCallTypeFromRawValue(long long raw) {
    // The range is checked before the cast, which would take a 9 without complaint.
    if (raw < 1 || raw > 5) return std::nullopt;
    return static_cast<OutgoingCallType>(raw);
}

std::vector<OutgoingCallType> selectableOutgoingCallTypes(bool desktop) {
    if (desktop) return {OutgoingCallType::sip, OutgoingCallType::cti};
    return {OutgoingCallType::ask, OutgoingCallType::cti, OutgoingCallType::direct, OutgoingCallType::sip};
}

OutgoingCallType outgoingCallTypeFromStoredValue(long long stored, bool desktop) {
    const auto selectable = selectableOutgoingCallTypes(desktop);
    // A valid raw value can still be refused: 2 (direct) is not on the desktop list, so a desktop
    // falls back to sip, while a handheld keeps direct.
    if (auto type = outgoingCallTypeFromRawValue(stored);
        type && std::find(selectable.begin(), selectable.end(), *type) != selectable.end())
        return *type;
    return desktop ? OutgoingCallType::sip : OutgoingCallType::ask;
}

std::string localizedTitle(OutgoingCallType type) {
    switch (type) {
        case OutgoingCallType::cti: return framework::L10n::outgoingCallTypeCti();
        case OutgoingCallType::direct: return framework::L10n::outgoingCallTypeIphone();
        case OutgoingCallType::sip: return framework::L10n::outgoingCallTypeSip();
        case OutgoingCallType::ask: return framework::L10n::alwaysAsk();
        case OutgoingCallType::default_: return framework::L10n::standard();
    }
    return {};
}

bool isAvailable(OutgoingCallType type, const OutgoingCallTypeConditions& conditions) {
    switch (type) {
        case OutgoingCallType::cti: return conditions.ctiPossible;
        case OutgoingCallType::direct: return conditions.deviceModelName == "iPhone";
        case OutgoingCallType::sip:
            return conditions.desktop ? conditions.ipTelephonyActive : conditions.accountForRegister;
        case OutgoingCallType::ask: return true;
        // Not on either platform's selectable list, so it is not offered here either.
        case OutgoingCallType::default_: return false;
    }
    return false;
}

}  // namespace app
