#pragma once
// The tone of calls and notifications; stored by its raw value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

enum class Ringtone { appRingTone, iPhoneRingtone };

// "ringtone.caf" for the application's tone, "" for the system default.
constexpr std::string_view rawValue(Ringtone value) {
    return value == Ringtone::appRingTone ? std::string_view("ringtone.caf") : std::string_view("");
}

constexpr std::optional<Ringtone> ringtoneFromRawValue(std::string_view raw) {
    if (raw == "ringtone.caf") return Ringtone::appRingTone;
    if (raw.empty()) return Ringtone::iPhoneRingtone;
    return std::nullopt;
}

inline constexpr Ringtone kDefaultRingTone = Ringtone::appRingTone;

// The tones offered on this platform: the desktop build offers only the
// application's own tone.
std::vector<Ringtone> ringtoneAllCases();

// The raw value when it is not empty.
std::optional<std::string> fileName(Ringtone value);

// The sound a desktop notification names (its sound-file hint); the empty
// name stands for the system default sound.
struct NotificationSound {
    std::string name;
    bool operator==(const NotificationSound&) const = default;
};
NotificationSound notificationSound(Ringtone value);

// Display text: the edition's ringtone name for the application's tone,
// the "default value" text for the system tone.
std::string qvString(Ringtone value);

}  // namespace framework
