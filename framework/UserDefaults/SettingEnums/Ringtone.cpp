/*
 * Lists the ringtones on offer and turns a Ringtone into a file name, a notification sound or a
 * display text.
 */
#include "framework/UserDefaults/SettingEnums/Ringtone.h"

#include "framework/Edition/Davirazizu.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace framework {

std::vector<Ringtone> ringtoneAllCases() {
    // The desktop app offers only appRingTone; elsewhere iPhoneRingtone is listed too, and comes
    // first.
    if (SharedDefaults::kRunsAsDesktopApp) return {Ringtone::appRingTone};
    return {Ringtone::iPhoneRingtone, Ringtone::appRingTone};
}

std::optional<std::string> fileName(Ringtone value) {
    auto raw = rawValue(value);
    if (raw.empty()) return std::nullopt;
    return std::string(raw);
}

NotificationSound notificationSound(Ringtone value) { return NotificationSound{fileName(value).value_or("")}; }

std::string qvString(Ringtone value) {
    if (value == Ringtone::appRingTone) return Davirazizu::config().ringtoneName();
    return "Default";
}

}  // namespace framework
