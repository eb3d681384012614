#pragma once
// The JSON form of each value a setting can hold (and of the records stored
// as JSON beside them). Defined for exactly these types:
//   bool, int64_t, std::string, std::optional<std::string>, std::optional<bool>,
//   std::optional<std::vector<std::string>>, std::set<std::string>, Date,
//   std::optional<Date>, HandleType, AvatarStyle, vidodidovar::HTTPMode, Codec,
//   std::vector<Codec>, Ringtone, AccountSuffix, RosterAckSetting,
//   KurzwahlColumnSetting, CrashSendSetting, qvlogging::VerbosityLevel,
//   PreferedIcon, PersistantThemeInfo, PersistantIconInfo, AppProvisioningData,
//   std::vector<IMLastUsedContact>, std::vector<CodableEvent>,
//   std::vector<NotificationMessageMapping>, and LocalData.
//
// Conventions: compact JSON; an absent optional is null; a date is a number
// of seconds since 2001-01-01 UTC (an integer when it has no fraction);
// bytes are padded standard base64; enumerations are their raw value;
// records are objects whose members are named after their fields, all
// required unless the record says otherwise; other members are ignored.

#include <string>
#include <string_view>

#include "platform/Result.h"

namespace framework {

template <class T>
struct SettingCoder {
    // The JSON text of the value.
    static platform::Result<std::string> encode(const T& value);
    // A value from JSON text (any top-level JSON value); the error says why not.
    static platform::Result<T> decode(std::string_view json);
};

}  // namespace framework
