#pragma once
// Typed access to the application's own standard defaults (not the shared
// settings store): the few keys kept there, the defaults registered at
// launch, and the readers the start-up uses to move legacy values into the
// shared settings store.
//
// Registered values are read when nothing is stored under a key and are
// never written; the readers below see them, the suite itself does not.
// Each reader has an overload on a given suite (tests, tools); the others
// use the standard suite. Thread-safe.

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framework/UserDefaults/AppProvisioningData.h"
#include "framework/UserDefaults/Date.h"
#include "framework/UserDefaults/SettingEnums/Codec.h"
#include "platform/DefaultsValue.h"

namespace platform {
class DefaultsSuite;
}
namespace qvlogging {
class Logger;
}

namespace app {

class QZUserDefaults {
public:
    enum class Keys { isFirstAppLaunch, serverType, sipSubscriptions, includesCallsInRecents, timelineCallIDs, chatAttchmentsEnabled };
    static std::string rawValue(Keys key);

    QZUserDefaults() = delete;

    // Replaces the registration domain.
    static void registerDefaults(const std::map<Keys, platform::DefaultsValue>& defaults);
    // The stored value, else the registered one.
    static std::optional<platform::DefaultsValue> object(platform::DefaultsSuite& suite, std::string_view key);

    // A date is kept as a real number of seconds since 2001-01-01 UTC.
    static std::optional<framework::Date> date(platform::DefaultsSuite& suite, std::string_view key);
    static std::optional<std::string> string(platform::DefaultsSuite& suite, std::string_view key);
    // None unless a number (or truth value) is stored; logs the number.
    static std::optional<bool> optBoolForKey(platform::DefaultsSuite& suite, std::string_view key,
                                             qvlogging::Logger& logger);
    static std::optional<framework::Codec> badCodec(platform::DefaultsSuite& suite);
    static std::optional<framework::Codec> codec(platform::DefaultsSuite& suite);
    static std::optional<framework::AppProvisioningData> appProvisioningData(platform::DefaultsSuite& suite);

    static std::optional<framework::Date> date(std::string_view key);
    static std::optional<std::string> string(std::string_view key);
    static std::optional<bool> optBoolForKey(std::string_view key);
    static std::optional<framework::Codec> badCodec();
    static std::optional<framework::Codec> codec();
    static std::optional<framework::AppProvisioningData> appProvisioningData();
};

}  // namespace app
